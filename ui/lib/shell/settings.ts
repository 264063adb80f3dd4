// Settings of the maker's services that the shell reaches.

/** The maker's content host, which serves the unit firmware manifest and bundles. */
export const contentHost = 'cdn.morvanta.com';

export const firmwareManifestUrl = `https://${contentHost}/dist/kx4800-server/latest.json`;

/** Where owners of early-revision units write to. */
export const supportEmail = 'support@morvanta.com';
