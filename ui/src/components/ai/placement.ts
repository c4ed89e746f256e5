/** Where the AI card goes: under the selection, above it near the window's bottom, always inside the window. */

/** Between the selection and the card. */
export const GAP = 8;
/** The closest the card comes to the window's edges. */
export const EDGE = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The card's top-left corner for a selection drawn at `selection`. */
export function placeCard(
  selection: Box,
  card: { width: number; height: number },
  window: { width: number; height: number },
  rtl: boolean,
): { left: number; top: number } {
  let top = selection.bottom + GAP;
  const above = selection.top - GAP - card.height;
  if (top + card.height > window.height - EDGE && above >= EDGE) top = above;
  top = Math.max(EDGE, Math.min(top, window.height - EDGE - card.height));
  let left = rtl ? selection.right - card.width : selection.left;
  left = Math.max(EDGE, Math.min(left, window.width - EDGE - card.width));
  return { left, top };
}

/** 420 px, or the window's width less 16 px when narrower. */
export const cardWidth = (windowWidth: number): number => Math.min(420, windowWidth - 16);
