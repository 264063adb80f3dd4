export { default as Alert } from './Alert.svelte';
export { default as AlertDescription } from './AlertDescription.svelte';
export { default as AlertTitle } from './AlertTitle.svelte';
export type { AlertVariant } from './alert-variants';
