import { redirect } from '@sveltejs/kit';

// "/" has no page of its own; prerendering turns this into index.html and __data.json.
export function load(): never {
  redirect(307, '/projects');
}
