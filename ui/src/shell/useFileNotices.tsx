import type { ReactNode } from "react";
import { CollisionDialog } from "../components/CollisionDialog";
import type { Notice } from "../components/notices";
import type { FileStatus } from "../files/host";
import { fileServices } from "../files/services";
import { t } from "../i18n/translate";
import { errorMessage } from "../services/errors";
import { useStore } from "../stores/store";
import { saveAgain } from "../stores/tabs";
import type { DocumentSession } from "../stores/workspace";

export interface FileNoticeActions {
  save?: (key: string) => void;
  saveAs: (key: string) => void;
  closeTab: (key: string) => void;
  /** Opens the difference between the file on disk and the editor text. */
  viewDiff?: (key: string) => void;
}

/** The file layer's notices for the shell's slot, each present only while its condition holds. */
export interface FileNotices {
  /** "notice": what saving or reloading had to do. */
  notice: Notice | null;
  trash: Notice | null;
  brokenLinks: Notice | null;
  fileStatus: Notice | null;
  /** Where a recovered document's text belongs, until it is saved there. */
  recovered: Notice | null;
  raise: { id: string; count: number }[];
  /** The collision question when one is asked. */
  dialog: ReactNode;
}

/** The notices of the file layer for the shell's slot, their raise counters, and the collision question when one is asked. */
export function useFileNotices(session: DocumentSession | null, actions: FileNoticeActions): FileNotices {
  const { trash, operations } = fileServices();
  const pending = useStore(trash.state);
  const broken = useStore(operations.brokenLinks);
  const question = useStore(operations.question);

  const waiting = trash.notice();
  const trashNotice: Notice | null =
    waiting && pending.pending.length > 0
      ? { id: "trash", tone: "info", text: t(waiting.key, waiting.values), actions: [{ label: t("ui.undo"), run: () => void trash.undo() }] }
      : null;
  const brokenLinks: Notice | null = broken
    ? {
        id: "broken-links",
        tone: "info",
        text: t("ui.brokenLinks", { count: broken.count }),
        actions: [{ label: t("ui.showInSource"), run: () => void operations.showInSource(broken.path, broken.line).catch(fileServices().host.report) }],
        onDismiss: operations.dismissBrokenLinks,
      }
    : null;
  return {
    notice: savingNotice(session),
    trash: trashNotice,
    brokenLinks,
    fileStatus: fileStatusNotice(session, actions),
    recovered: recoveredNotice(session, actions),
    raise: [{ id: "trash", count: pending.count }],
    dialog: question ? <CollisionDialog key={`${question.name}\n${question.folder}`} question={question} /> : null,
  };
}

/**
 * The state of the file in front: gone (save it elsewhere or close the tab), or
 * changed on disk or read-only, when a copy can always be saved elsewhere and a
 * change on disk can be compared with the editor's text.
 */
function fileStatusNotice(session: DocumentSession | null, actions: FileNoticeActions): Notice | null {
  const status = (session as { fileStatus?: FileStatus | null } | null)?.fileStatus;
  if (!session || !status || !(status.external || status.state === "readonly")) return null;
  if (status.state === "missing") {
    return {
      id: "file-status",
      tone: "warning",
      text: t("ui.fileGone", { name: session.title }),
      actions: [
        ...(session.info.path ? [{ label: t("ui.saveAgain"), run: () => void saveAgain(session.key) }] : []),
        { label: t("ui.saveAs"), run: () => actions.saveAs(session.key) },
        { label: t("ui.closeTab"), run: () => actions.closeTab(session.key) },
      ],
    };
  }
  const text = status.message ? errorMessage(status.message) : t(status.state === "readonly" ? "ui.readonly" : "ui.externalChange");
  const viewDiff = status.state === "changed" && actions.viewDiff;
  return {
    id: "file-status",
    tone: "warning",
    text,
    actions: [
      ...(viewDiff ? [{ label: t("ui.viewDiff"), run: () => viewDiff(session.key) }] : []),
      { label: t("ui.saveCopy"), run: () => actions.saveAs(session.key) },
    ],
  };
}

// A recovered document: where its text belongs, and that it is not there yet.
function recoveredNotice(session: DocumentSession | null, actions: FileNoticeActions): Notice | null {
  const recoveredFrom = session?.recoveredNotice;
  if (!session || !recoveredFrom) return null;
  const save = actions.save;
  return {
    id: "recovered-from",
    tone: "info",
    text: t("ui.recoveredFrom", { path: recoveredFrom }),
    persist: true,
    ...(save ? { actions: [{ label: t("ui.save"), run: () => save(session.key) }] } : {}),
    onDismiss: () => session.dismissRecoveredNotice?.(),
  };
}

// What a save or a reload left to say: pictures a save to another folder could not
// carry, the backups kept of replaced text.
function savingNotice(session: DocumentSession | null): Notice | null {
  if (!session?.notices || session.notices.length === 0) return null;
  return { id: "notice", tone: "warning", text: session.notices.join("\n"), onDismiss: () => session.dismissNotice?.() };
}
