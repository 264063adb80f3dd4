import DOMPurify from 'dompurify';
import { marked } from 'marked';

/** Release notes in Markdown as HTML that is safe to insert: no script, handlers or frames. */
export function releaseNotesHtml(markdown: string): string {
  const html = marked.parse(markdown, { async: false, gfm: true });
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true } });
}
