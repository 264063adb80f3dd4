export type AlertVariant = 'default' | 'destructive';

export const alertBase =
  'relative grid w-full grid-cols-[0_1fr] items-start gap-y-0.5 rounded-lg border px-4 py-3 text-sm has-[>svg]:grid-cols-[calc(var(--spacing)*4)_1fr] has-[>svg]:gap-x-3 [&>svg]:size-4 [&>svg]:translate-y-0.5 [&>svg]:text-current';

export const alertVariants: Record<AlertVariant, string> = {
  default: 'bg-card text-card-foreground',
  destructive:
    'border-destructive/50 bg-card text-destructive *:data-[slot=alert-description]:text-destructive/90',
};
