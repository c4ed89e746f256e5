/**
 * What one tab keeps across starts: its document (by path or recovery), its
 * view mode and where the writer was in each editor.
 */
import type { ViewMode } from "../services/settings";

/** Where the writer was: the selections and scroll positions of both editors, and a paged document's segment. */
export interface EditorLocation {
  sourceAnchor: number;
  sourceHead: number;
  writingAnchor: number;
  writingHead: number;
  sourceScroll: number;
  writingScroll: number;
  offset: number;
}

/** Where a tab that was never moved in stands. */
export const EMPTY_LOCATION: Readonly<EditorLocation> = Object.freeze({
  sourceAnchor: 0,
  sourceHead: 0,
  writingAnchor: 1,
  writingHead: 1,
  sourceScroll: 0,
  writingScroll: 0,
  offset: 0,
});

export interface TabSnapshot {
  key: string;
  path: string | null;
  recoveryId: string | null;
  name: string;
  mode: ViewMode;
  location: EditorLocation;
  readOnly?: true;
}
