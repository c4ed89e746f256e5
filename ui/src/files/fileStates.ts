/**
 * What the file monitor knows of each tab's file, by tab key: whether it
 * changed outside, its last status, and whether the file made the tab
 * read-only. Kept beside the tabs so autosave and the notices can read it.
 */
import { createStore, useStore } from "../stores/store";
import type { FileStatus } from "./host";

export interface FileState {
  external: boolean;
  fileStatus: FileStatus | null;
  readOnlyByFile: boolean;
}

export const NO_FILE_STATE: FileState = { external: false, fileStatus: null, readOnlyByFile: false };

export const fileStates = createStore<ReadonlyMap<string, FileState>>(new Map());

/** The file state of one tab (the empty state for a tab never checked). */
export function fileStateOf(key: string): FileState {
  return fileStates.get().get(key) ?? NO_FILE_STATE;
}

export function setFileState(key: string, part: Partial<FileState>): void {
  fileStates.set((map) => new Map(map).set(key, { ...fileStateOf(key), ...part }));
}

/** Forgets the tabs that are no longer open. */
export function keepFileStates(keys: ReadonlySet<string>): void {
  const map = fileStates.get();
  if ([...map.keys()].every((k) => keys.has(k))) return;
  fileStates.set(new Map([...map].filter(([k]) => keys.has(k))));
}

/** Every tab's file state, re-rendering the caller on each change. */
export function useFileStates(): ReadonlyMap<string, FileState> {
  return useStore(fileStates);
}
