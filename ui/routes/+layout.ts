// Every page is a prerendered shell; the content is rendered only in the web view.
export const prerender = true;
export const ssr = false;
export const trailingSlash = 'never';
