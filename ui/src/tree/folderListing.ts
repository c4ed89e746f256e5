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
  /**
   * Appends the folder's next page; nothing when it is complete. Pressed while the
   * folder is being listed, that listing reads on to the next page.
   */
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
  // The rows the writer asked for in each folder: "Show more" asks for one past those
  // shown. A listing reads on until it has them, so a press while the folder is being
  // listed again after a change, or just before, is kept rather than dropped.
  const wanted = new Map<string, number>();
  const loads = new Map<string, Promise<void>>();

  const shownOf = (path: string) => folders.get().get(path)?.entries.length ?? 0;
  const update = (path: string, part: Partial<Folder>) =>
    folders.set((map) => {
      const next = new Map(map);
      next.set(path, { ...(map.get(path) ?? EMPTY_FOLDER), ...part });
      return next;
    });

  // Reads the folder from `offset` on, at least `atLeast` entries when it has them,
  // and shows them at once: appended to what the folder holds, or in its place. A
  // listing of what is already shown keeps "Show more" as it was; one of rows the
  // writer waits for shows it loading.
  function page(path: string, offset: number, replace: boolean, atLeast: number, awaited: boolean): Promise<void> {
    const generation = (generations.get(path) ?? 0) + (replace ? 1 : 0);
    generations.set(path, generation);
    const kept = replace ? 0 : shownOf(path);
    if (awaited || (wanted.get(path) ?? 0) > shownOf(path)) update(path, { loading: true });
    const load = (async () => {
      try {
        const read: Entry[] = [];
        let next: number | null = offset;
        do {
          const answer: DirectoryPage | undefined = await request<DirectoryPage>({ type: "directory", path, offset: next, language: language() });
          if (generations.get(path) !== generation) return;
          read.push(...(answer?.entries ?? []));
          next = answer?.next ?? null;
        } while (next !== null && kept + read.length < Math.max(atLeast, wanted.get(path) ?? 0));
        const before = replace ? [] : (folders.get().get(path)?.entries ?? []);
        update(path, { entries: [...before, ...read], next, loading: false });
      } catch (error) {
        if (generations.get(path) !== generation) return;
        update(path, { loading: false, ...(replace ? { entries: [], next: null } : {}) });
        onError(error);
      }
    })();
    loads.set(path, load);
    const done = () => {
      if (loads.get(path) === load) loads.delete(path);
    };
    void load.then(done, done);
    return load;
  }

  const start = (path: string) => {
    wanted.delete(path);
    return page(path, 0, true, 0, true);
  };

  return {
    folders,
    list: start,
    refresh: (path) => page(path, 0, true, shownOf(path), false),
    more(path) {
      const folder = folders.get().get(path);
      if (!folder || folder.next === null) return Promise.resolve();
      wanted.set(path, Math.max(wanted.get(path) ?? 0, folder.entries.length + 1));
      const load = loads.get(path);
      if (!load) return page(path, folder.next, false, 0, true);
      // The listing under way reads on to the next page before it shows its rows.
      if (!folder.loading) update(path, { loading: true });
      return load;
    },
    async relistAll() {
      await Promise.all([...folders.get().keys()].map(start));
    },
    clear() {
      generations.clear();
      wanted.clear();
      loads.clear();
      folders.set(new Map());
    },
  };
}
