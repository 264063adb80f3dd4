import { Tooltip as Primitive } from 'bits-ui';

export { default as TooltipContent } from './TooltipContent.svelte';

/** Sets the opening delay of the tooltips inside it. */
export const TooltipProvider = Primitive.Provider;
export const Tooltip = Primitive.Root;
export const TooltipTrigger = Primitive.Trigger;
