import { mergeClasses, type ClassValue } from '$lib/utils/merge-classes';

export type BadgeVariant = 'default' | 'secondary' | 'destructive' | 'outline' | 'success';

const base =
  'inline-flex w-fit shrink-0 items-center justify-center gap-1 overflow-hidden rounded-md border px-2 py-0.5 text-xs font-medium whitespace-nowrap [&>svg]:pointer-events-none [&>svg]:size-3';

const variants: Record<BadgeVariant, string> = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-secondary text-secondary-foreground',
  destructive: 'border-transparent bg-destructive text-white dark:bg-destructive/70',
  outline: 'text-foreground',
  success: 'border-transparent bg-green-500/15 text-green-700 dark:text-green-400',
};

export function badgeClasses(variant: BadgeVariant = 'default', extra?: ClassValue): string {
  return mergeClasses(base, variants[variant], extra);
}
