export { default as Button } from './Button.svelte';
export { buttonClasses, type ButtonSize, type ButtonVariant } from './button-variants';
