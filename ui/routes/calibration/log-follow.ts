/** How close to its end (in pixels) a scroll box must be for new lines to pull it along. */
export const FOLLOW_SLACK_PX = 24;

/** Whether the box is scrolled to within the slack of its end. */
export function isNearEnd(box: Pick<Element, 'scrollHeight' | 'scrollTop' | 'clientHeight'>) {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= FOLLOW_SLACK_PX;
}
