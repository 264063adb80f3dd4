/** "npm" and its arguments apart; any other command as one argument run. */
export function colourCommand(code: string): { keyword?: string; rest: string } {
  const match = /^npm\s+(.+)$/s.exec(code);
  if (!match) return { rest: code };
  return { keyword: 'npm', rest: ` ${match[1]}` };
}
