// Fixed by the build (vite.config.ts); the core is never asked.
declare const __KX4800_APP_VERSION__: string;
declare const __KX4800_COMMIT__: string;

export const appVersion: string = __KX4800_APP_VERSION__;
export const buildCommit: string = __KX4800_COMMIT__;
/** "v0.5.1 (1a2b3c4d)" */
export const versionText = `v${appVersion} (${buildCommit})`;
