export { default as Separator } from './Separator.svelte';
