export { default as Badge } from './Badge.svelte';
export { badgeClasses, type BadgeVariant } from './badge-variants';
