/**
 * The folders the tree has listed, page by page from the engine's `directory`
 * request. The engine cuts the pages from the whole folder sorted as the
 * reader's language orders names, the order the tree shows (`sortEntries`),
 * so a folder's first page is its first rows and every next page goes below
 * them. Listing again starts over at offset 0.
 */
import { createStore, type Store } from "../stores/store";
import type { Request } from "../services/bridge";

/** One item of a folder, as the engine lists it. */
export interface Entry {
  name: string;
  path: string;
  directory: boolean;
}

/** What the tree knows of one folder. */
export interface Folder {
  entries: Entry[];
  /** The offset of the next page: 0 before the first, null when the folder is complete. */
  next: number | null;
  loading: boolean;
}

interface DirectoryPage {
  entries: Entry[];
  next: number | null;
}

export interface FolderListing {
  readonly folders: Store<ReadonlyMap<string, Folder>>;
  /** Lists a folder from its start, replacing what it had. */
  list(path: string): Promise<void>;
  /**
   * Lists a folder again after a change on disk, as far as it was shown: the
   * rows "Show more" brought stay, so the list does not shrink under the writer.
   */
  refresh(path: string): Promise<void>;
  /** Appends the folder's next page; nothing when it is complete or already loading. */
  more(path: string): Promise<void>;
  /** Lists every folder already known again (after a change on disk or in the settings). */
  relistAll(): Promise<void>;
  /** Forgets every folder (another workspace). */
  clear(): void;
}

export const EMPTY_FOLDER: Folder = { entries: [], next: 0, loading: false };

/**
 * `language` names the reader's language (a BCP 47 tag) at each request; a
 * folder listed in one language and shown in another is listed again.
 */
export function createFolderListing(
  request: <T>(r: Request) => Promise<T>,
  onError: (error: unknown) => void,
  language: () => string,
): FolderListing {
  const folders = createStore<ReadonlyMap<string, Folder>>(new Map());
  // Each folder's latest listing; an answer of an older one is dropped.
  const generations = new Map<string, number>();

  const update = (path: string, part: Partial<Folder>) =>
    folders.set((map) => {
      const next = new Map(map);
      next.set(path, { ...(map.get(path) ?? EMPTY_FOLDER), ...part });
      return next;
    });

  // Reads the folder from `offset` on, at least `atLeast` entries when it has them,
  // and shows them at once: appended to what the folder holds, or in its place.
  async function page(path: string, offset: number, replace: boolean, atLeast = 0): Promise<void> {
    const generation = (generations.get(path) ?? 0) + (replace ? 1 : 0);
    generations.set(path, generation);
    update(path, { loading: true });
    try {
      const read: Entry[] = [];
      let next: number | null = offset;
      do {
        const answer: DirectoryPage | undefined = await request<DirectoryPage>({ type: "directory", path, offset: next, language: language() });
        if (generations.get(path) !== generation) return;
        read.push(...(answer?.entries ?? []));
        next = answer?.next ?? null;
      } while (next !== null && read.length < atLeast);
      const before = replace ? [] : (folders.get().get(path)?.entries ?? []);
      update(path, { entries: [...before, ...read], next, loading: false });
    } catch (error) {
      if (generations.get(path) !== generation) return;
      update(path, { loading: false, ...(replace ? { entries: [], next: null } : {}) });
      onError(error);
    }
  }

  return {
    folders,
    list: (path) => page(path, 0, true),
    refresh: (path) => page(path, 0, true, folders.get().get(path)?.entries.length ?? 0),
    async more(path) {
      const folder = folders.get().get(path);
      if (!folder || folder.loading || folder.next === null) return;
      await page(path, folder.next, false);
    },
    async relistAll() {
      await Promise.all([...folders.get().keys()].map((path) => page(path, 0, true)));
    },
    clear() {
      generations.clear();
      folders.set(new Map());
    },
  };
}
