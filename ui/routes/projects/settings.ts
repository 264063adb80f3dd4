// Download pages the remote-project guide links to.

export const nodeDownloadUrl = 'https://nodejs.org/en/download';

export const vsCodeDownloadUrl = 'https://code.visualstudio.com/download';
