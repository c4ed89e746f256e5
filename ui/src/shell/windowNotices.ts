/**
 * The notices of one editor window in their fixed order: the slot shows
 * errors first, then warnings, then information, and among each tone the
 * order here, so what concerns the writer's own files is read before offers
 * and news.
 */
import type { Notice } from "../components/notices";
import type { RefusedPlace } from "../editor/refusalActions";
import { refusalActions } from "../editor/refusalActions";
import { formatMoment } from "../i18n/format";
import { t } from "../i18n/translate";
import { errorMessage } from "../services/errors";
import type { DocumentSession } from "../session/documentSession";
import type { HistoryNotice } from "../stores/historyPreview";
import * as store from "../stores/workspace";
import type { WorkspaceState } from "../stores/workspaceState";
import type { FileNotices } from "./useFileNotices";

/** What the window's notices are made of. */
export interface NoticeParts {
  state: Pick<WorkspaceState, "error" | "errorId" | "reloaded" | "recoveries">;
  /** The document in front, if any. */
  session: DocumentSession | null;
  /** The screenshots kept after they could not be placed. */
  shots: readonly Notice[];
  files: Pick<FileNotices, "notice" | "trash" | "brokenLinks" | "fileStatus" | "recovered">;
  settingsReset: Notice | null;
  history: HistoryNotice | null;
  /** The name of a dropped file opened as a copy, and how its notice goes away. */
  droppedCopy: string | null;
  dismissDroppedCopy(): void;
  defaultApp: Notice | null;
  /** Why the writing view refused the document in front, "" when it did not. */
  availability: { reason: string; refusal: RefusedPlace | null };
  /** Where the damaged database was set aside at start, and how its notice goes away. */
  damagedDatabase: string | null;
  dismissDamagedDatabase(): void;
  /** Another program holds the screenshot hot key; the notice opens the shortcut settings. */
  shortcutTaken: boolean;
  openShortcuts(): void;
  models: readonly Notice[];
  update: Notice | null;
}

export function windowNotices(parts: NoticeParts): Notice[] {
  const { state, session, files, availability } = parts;
  const notices: Notice[] = [];
  const add = (notice: Notice | null | undefined) => {
    if (notice) notices.push(notice);
  };
  if (state.error) {
    add({ id: state.errorId, tone: "error", text: errorMessage(state.error), onDismiss: store.clearError });
  }
  if (state.reloaded) {
    add({ id: "page-reloaded", tone: "warning", text: t("ui.pageReloaded"), onDismiss: store.dismissReloaded });
  }
  notices.push(...parts.shots);
  add(files.notice);
  add(files.trash);
  add(parts.settingsReset);
  if (parts.history) {
    const notice = parts.history;
    add({ id: "history", tone: "info", text: t(notice.key, notice.values), actions: [{ label: t("ui.historyUndo"), run: notice.undo }], onDismiss: notice.dismiss });
  }
  const answer = session?.aiPaste ?? null;
  if (answer) {
    const actions = [
      ...(answer.tidy ? [{ label: t("ui.cleanPaste"), run: answer.tidy }] : []),
      ...(answer.mark ? [{ label: t("ui.markAsAi"), run: answer.mark }] : []),
    ];
    add({ id: "ai-paste", tone: "info", text: t("ui.aiPasted"), persist: false, actions, onDismiss: answer.dismiss });
  }
  if (session?.aiCleared) {
    const cleared = session;
    add({ id: "authorship-cleared", tone: "info", text: t("ui.authorshipCleared"), onDismiss: () => cleared.dismissAuthorshipCleared() });
  }
  if (parts.droppedCopy) {
    add({ id: "dropped-copy", tone: "info", text: t("ui.droppedCopy", { name: parts.droppedCopy }), onDismiss: parts.dismissDroppedCopy });
  }
  add(files.brokenLinks);
  add(files.fileStatus);
  add(files.recovered);
  add(parts.defaultApp);
  // Why the writing view refused the document, only while a view that needs it is chosen.
  if (session && availability.reason && session.mode !== "source") {
    const actions = refusalActions(session, availability.refusal);
    add({ id: "availability", tone: "info", text: availability.reason, persist: true, ...(actions.length ? { actions } : {}) });
  }
  // What happened to the database comes before the drafts it no longer holds.
  if (parts.damagedDatabase) {
    add({ id: "database-set-aside", tone: "warning", text: t("ui.databaseSetAside", { path: parts.damagedDatabase }), persist: true, onDismiss: parts.dismissDamagedDatabase });
  }
  if (state.recoveries.length > 0) {
    add({
      id: "recoveries",
      tone: "info",
      text: t("ui.recoveryCount", { count: state.recoveries.length }),
      actions: state.recoveries.map((recovery) => ({
        label:
          t("ui.restoreName", { name: recovery.title ?? recovery.path ?? t("ui.untitledFile") }) +
          (recovery.editedAt ? ` · ${formatMoment(recovery.editedAt)}` : ""),
        run: () => void store.run(store.recover(recovery.id)),
      })),
      onDismiss: () => store.dropRecovery(),
    });
  }
  if (parts.shortcutTaken) {
    add({ id: "shortcut-taken", tone: "warning", text: t("ui.shortcutTaken"), actions: [{ label: t("ui.settings"), run: parts.openShortcuts }] });
  }
  notices.push(...parts.models);
  // Last among the information, so anything about the writer's own files is read first.
  add(parts.update);
  return notices;
}
