/**
 * Where a card that shows over the text on hover goes (a footnote's
 * definition, the AI authorship of a sentence): beside the box of what it
 * describes and always inside the window.
 */

/** Places a card by a box: 12 pixels left of it, kept 8 pixels inside the window, 6 below (or above when the bottom is near). */
export function placeCard(card: HTMLElement, box: { left: number; top: number; bottom: number }): void {
  const width = card.offsetWidth;
  const height = card.offsetHeight;
  const left = Math.max(8, Math.min(box.left - 12, window.innerWidth - width - 8));
  let top = box.bottom + 6;
  if (top + height > window.innerHeight - 8) top = box.top - 6 - height;
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
}
