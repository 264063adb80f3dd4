/** The project whose row has a dialog open: new lists keep that row on screen, and so the dialog. */
export const rowDialog = $state<{ id: string | undefined }>({ id: undefined });
