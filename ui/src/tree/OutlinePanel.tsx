import { useMemo } from "react";
import * as store from "../stores/workspace";
import { Outline } from "./Outline";
import type { OutlineEntry, OutlineSource } from "./outline";

// Folds live as long as their tab: kept here by tab key until the session carries them itself.
const foldsByTab = new Map<string, ReadonlySet<string>>();

/** Where the outline sends the caret: the editor of the tab in front listens for it. */
export const GO_TO_HEADING_EVENT = "kavelu:go-to-heading";

function sourceFor(key: string): OutlineSource | null {
  const find = () => store.workspace.get().sessions.find((s) => s.key === key);
  const session = find();
  if (!session) return null;
  return {
    key,
    id: session.info.id,
    kind: session.info.kind,
    revision: () => Number((find()?.info as { revision?: number } | undefined)?.revision ?? 0),
    generation: () => Number((find() as { generation?: number } | undefined)?.generation ?? 0),
    flush: async () => {},
    subscribe(listener) {
      let seen = find();
      return store.workspace.subscribe(() => {
        const now = find();
        if (now !== seen && now?.info !== seen?.info) listener();
        seen = now;
      });
    },
    caret: () => null,
    goTo(entry: OutlineEntry) {
      window.dispatchEvent(new CustomEvent(GO_TO_HEADING_EVENT, { detail: { key, from: entry.from, line: entry.line } }));
    },
    folds: () => foldsByTab.get(key) ?? new Set(),
    setFolds: (folds) => void foldsByTab.set(key, folds),
  };
}

/** The rail's outline of the tab in front. */
export function OutlinePanel() {
  const state = store.useWorkspace();
  const active = state.sessions.find((s) => s.key === state.activeKey) ?? null;
  const key = active?.key ?? null;
  const kind = active?.info.kind;
  const id = active?.info.id;
  // One source per tab (and per document the tab holds), so a re-render does not ask again.
  const source = useMemo(() => (key ? sourceFor(key) : null), [key, kind, id]);
  return <Outline source={source} />;
}
