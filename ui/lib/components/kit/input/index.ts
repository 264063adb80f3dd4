export { default as Input } from './Input.svelte';
export { inputClasses } from './field-classes';
