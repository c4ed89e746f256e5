/**
 * A window without a page for the file operations' tests: tabs as plain
 * records and an engine whose answers the test writes per request kind.
 * Every request sent is kept in `sent`, in order.
 */
import { vi } from "vitest";
import type { Request } from "../../services/bridge";
import { lastComponent } from "../../services/paths";
import type { ClosedTab, FileHost, TabView } from "../host";

export type Answer = (request: Request) => unknown;

export interface FakeHost extends FileHost {
  sent: Request[];
  answers: Map<string, Answer>;
  open: FileHost["open"] & ReturnType<typeof vi.fn>;
  openTabs: TabView[];
  active: string | null;
  reported: unknown[];
  treeReloads: number;
  reopened: { path: string | null; select: boolean }[];
  reloaded: { key: string; token: string }[];
  /** Tabs whose flush finds a keystroke on its way (they stay dirty). */
  typing: Set<string>;
}

export function tab(key: string, path: string | null, part: Partial<TabView> = {}): TabView {
  return {
    key,
    id: `id-${key}`,
    path,
    title: path ? lastComponent(path) : "Untitled.md",
    dirty: false,
    lazy: false,
    readOnly: false,
    readOnlyByFile: false,
    external: false,
    fileStatus: null,
    error: null,
    ...part,
  };
}

export function fakeHost(tabs: TabView[] = []): FakeHost {
  const host: FakeHost = {
    sent: [],
    answers: new Map(),
    openTabs: tabs,
    active: tabs[0]?.key ?? null,
    reported: [],
    treeReloads: 0,
    reopened: [],
    reloaded: [],
    typing: new Set(),
    async request<T>(request: Request): Promise<T> {
      host.sent.push(request);
      const answer = host.answers.get(request.type);
      return (answer ? await answer(request) : null) as T;
    },
    tabs: () => host.openTabs,
    activeKey: () => host.active,
    updateTab(key, patch) {
      host.openTabs = host.openTabs.map((t) => (t.key === key ? { ...t, ...patch } : t));
    },
    moveTab(key, path) {
      host.openTabs = host.openTabs.map((t) => (t.key === key ? { ...t, path, title: lastComponent(path) } : t));
    },
    adoptInfo(key, info) {
      host.openTabs = host.openTabs.map((t) => (t.key === key ? { ...t, path: info.path, title: info.name ?? t.title } : t));
    },
    async closeQuietly(key): Promise<ClosedTab> {
      const closing = host.openTabs.find((t) => t.key === key)!;
      host.openTabs = host.openTabs.filter((t) => t.key !== key);
      if (host.active === key) host.active = host.openTabs[0]?.key ?? null;
      return { path: closing.path, snapshot: { key } };
    },
    async reopen(closed, path, select) {
      host.reopened.push({ path, select });
      const key = (closed.snapshot as { key: string }).key;
      host.openTabs = [...host.openTabs, tab(key, path)];
      if (select) host.active = key;
    },
    async flush(key) {
      if (host.typing.has(key)) host.openTabs = host.openTabs.map((t) => (t.key === key ? { ...t, dirty: true } : t));
      return host.openTabs.find((t) => t.key === key)?.dirty ?? false;
    },
    async reloadFromDisk(key, token) {
      host.reloaded.push({ key, token });
    },
    open: vi.fn(async () => null) as never,
    renameTab: vi.fn(async () => "") as never,
    setWorkspace: vi.fn() as never,
    showInSource: vi.fn(async () => {}) as never,
    report(error) {
      host.reported.push(error);
    },
    reloadTree() {
      host.treeReloads++;
    },
    refreshRecent: vi.fn(async () => {}) as never,
    reloadThemes: vi.fn() as never,
  };
  return host;
}
