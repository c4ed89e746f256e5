/**
 * What a tab's buttons, menu and keys do: each goes to the window's workspace
 * store, which reports a failure as a notice (a rename's failure also goes back
 * to the tab, which keeps its field open).
 */
import { fileServices } from "../files/services";
import { revealDocument } from "../services/window";
import * as store from "../stores/workspace";
import type { TabActions } from "./Tabs";

export const tabActions: TabActions = {
  select: (key) => void store.select(key),
  close: (key) => void store.run(store.close(key)),
  closeMany: (keys, keep) => void store.run(store.closeMany(keys, keep)),
  create: () => void store.run(store.createDocument()),
  reorder: store.reorder,
  reopen: () => void store.run(store.reopen()),
  save: (key) => void store.save(key),
  saveAs: (key) => void store.save(key, true),
  rename: async (key, name) => {
    try {
      await fileServices().host.renameTab(key, name);
    } catch (error) {
      store.report(error);
      throw error;
    }
  },
  reveal: (key) => {
    const target = store.workspace.get().sessions.find((s) => s.key === key);
    if (target) void store.run(revealDocument(target.info.id));
  },
};
