import type { ReactNode } from "react";
import { CollisionDialog } from "../components/CollisionDialog";
import type { Notice } from "../components/notices";
import type { FileStatus } from "../files/host";
import { fileServices } from "../files/services";
import { t } from "../i18n/translate";
import { errorMessage } from "../services/errors";
import { useStore } from "../stores/store";
import type { DocumentSession } from "../stores/workspace";

export interface FileNoticeActions {
  save?: (key: string) => void;
  saveAs: (key: string) => void;
  closeTab: (key: string) => void;
  /** Opens the difference between the file on disk and the editor text. */
  viewDiff?: (key: string) => void;
}

/** The notices of the file layer for the shell's slot, their raise counters, and the collision question when one is asked. */
export function useFileNotices(
  session: DocumentSession | null,
  actions: FileNoticeActions,
): { notices: Notice[]; raise: { id: string; count: number }[]; dialog: ReactNode } {
  const { trash, operations } = fileServices();
  const pending = useStore(trash.state);
  const broken = useStore(operations.brokenLinks);
  const question = useStore(operations.question);
  const notices: Notice[] = [];

  const waiting = trash.notice();
  if (waiting && pending.pending.length > 0) {
    notices.push({
      id: "trash",
      tone: "info",
      text: t(waiting.key, waiting.values),
      actions: [{ label: t("ui.undo"), run: () => void trash.undo() }],
    });
  }
  if (broken) {
    notices.push({
      id: "broken-links",
      tone: "info",
      text: t("ui.brokenLinks", { count: broken.count }),
      actions: [{ label: t("ui.showInSource"), run: () => void operations.showInSource(broken.path, broken.line).catch(fileServices().host.report) }],
      onDismiss: operations.dismissBrokenLinks,
    });
  }
  const status = (session as { fileStatus?: FileStatus | null } | null)?.fileStatus;
  if (session && status && (status.external || status.state === "readonly")) {
    if (status.state === "missing") {
      notices.push({
        id: "file-status",
        tone: "warning",
        text: t("ui.fileGone", { name: session.title }),
        actions: [
          { label: t("ui.saveAs"), run: () => actions.saveAs(session.key) },
          { label: t("ui.closeTab"), run: () => actions.closeTab(session.key) },
        ],
      });
    } else {
      const text = status.message ? errorMessage(status.message) : t(status.state === "readonly" ? "ui.readonly" : "ui.externalChange");
      const viewDiff = status.state === "changed" && actions.viewDiff;
      notices.push({
        id: "file-status",
        tone: "warning",
        text,
        ...(viewDiff ? { actions: [{ label: t("ui.viewDiff"), run: () => viewDiff(session.key) }] } : {}),
      });
    }
  }
  // A recovered document: where its text belongs, and that it is not there yet.
  const recoveredFrom = session?.recoveredNotice;
  if (session && recoveredFrom) {
    const save = actions.save;
    notices.push({
      id: "recovered-from",
      tone: "info",
      text: t("ui.recoveredFrom", { path: recoveredFrom }),
      persist: true,
      ...(save ? { actions: [{ label: t("ui.save"), run: () => save(session.key) }] } : {}),
      onDismiss: () => session.dismissRecoveredNotice?.(),
    });
  }
  // What a save or a reload left to say: pictures a save to another folder could not
  // carry, the backups kept of replaced text.
  if (session?.notices && session.notices.length > 0) {
    notices.push({ id: "session-notices", tone: "info", text: session.notices.join("\n"), onDismiss: () => session.dismissNotice?.() });
  }
  return {
    notices,
    raise: [{ id: "trash", count: pending.count }],
    dialog: question ? <CollisionDialog key={`${question.name}\n${question.folder}`} question={question} /> : null,
  };
}
