/**
 * The difference of the active document with its file on disk ("conflict")
 * or with its last git commit ("git"), as coloured unified lines. For a file
 * changed outside the writer keeps the editor text, takes the disk text or
 * saves a copy elsewhere; the choice always carries the token of the review
 * on screen, so a file that changed again since is refused by the engine
 * rather than overwritten or adopted, and a choice made after the editor
 * text moved is not sent at all.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "../../i18n/translate";
import { request } from "../../services/bridge";
import { errorMessage, type LocalizedMessage } from "../../services/errors";
import { Dialog } from "../Dialog";
import "./difference.css";

export type DifferenceKind = "conflict" | "git";

/** What the dialog needs of the document's session. */
export interface DifferenceSession {
  readonly info: { readonly id: string };
  /** Raised whenever the editor text is edited or replaced. */
  readonly generation: number;
  /** The writing view holds changes not yet turned into the text. */
  readonly projectionDirty: boolean;
  flush(): Promise<void>;
  keepMine(token: string): Promise<void>;
  /** False when typing arrived while the disk text was read; then nothing is adopted. */
  refreshFromDisk(token: string): Promise<boolean>;
}

/** A review of either kind: the disk one carries the file's token, the git one its status. */
export interface DifferenceReview {
  revision: number;
  diff: string;
  truncated: boolean;
  token?: string;
  available?: boolean;
  status?: string;
  message?: LocalizedMessage | null;
}

export interface DifferenceDialogProps {
  session: DifferenceSession;
  kind: DifferenceKind;
  onClose(): void;
  /** Closes the dialog and saves the document elsewhere. */
  onSaveCopy(): void;
}

/** The lines of a unified difference, each with its class: "added", "removed" or none. */
export function differenceLines(diff: string): { text: string; tone: "added" | "removed" | null }[] {
  if (!diff) return [];
  return diff.split("\n").map((text) => ({ text, tone: text.startsWith("+") ? "added" : text.startsWith("-") ? "removed" : null }));
}

export function DifferenceDialog({ session, kind, onClose, onSaveCopy }: DifferenceDialogProps) {
  const [review, setReview] = useState<DifferenceReview | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const shownAt = useRef(-1);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    setBusy(true);
    setError("");
    try {
      await session.flush();
      const generation = session.generation;
      const answer = await request<DifferenceReview>({ type: kind === "conflict" ? "reviewConflict" : "gitReview", id: session.info.id });
      if (!live.current) return;
      if (session.generation !== generation) setError(t("ui.diffStale"));
      else {
        shownAt.current = generation;
        setReview(answer);
      }
    } catch (failure) {
      if (live.current) setError(errorMessage(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [session, kind]);

  useEffect(() => {
    void load();
  }, [load]);

  const resolve = async (choice: "disk" | "mine", close: () => void) => {
    const token = review?.token;
    if (!token) return;
    setBusy(true);
    setError("");
    try {
      if (session.generation !== shownAt.current || session.projectionDirty) {
        setError(t("ui.diffLocalStale"));
        return;
      }
      if (choice === "mine") await session.keepMine(token);
      else if (!(await session.refreshFromDisk(token))) {
        if (live.current) setError(t("ui.diffInputStale"));
        return;
      }
      close();
    } catch (failure) {
      if (live.current) setError(errorMessage(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const conflict = kind === "conflict";
  const title = t(conflict ? "ui.compareDisk" : "ui.compareHead");
  const gitNote = !conflict && review ? (review.message ? errorMessage(review.message) : review.status ?? "") : "";
  const hint = conflict ? t("ui.conflictHint") : `${t("ui.gitHint")}${gitNote ? ` · ${gitNote}` : ""}`;
  const lines = differenceLines(review?.diff ?? "");

  return (
    <Dialog size="large" className="difference-dialog" label={t(conflict ? "ui.fileConflict" : "ui.compareHead")} onClose={onClose}>
      {(close) => (
        <>
          <div className="difference-head">
            <h2 className="dialog-title">{title}</h2>
            <button type="button" className="icon-button difference-close" aria-label={t("ui.closeDiff")} title={t("ui.closeDiff")} onClick={close}>
              ×
            </button>
          </div>
          <p className="difference-hint">{hint}</p>
          {error && (
            <p className="difference-error" role="alert">
              {error}
            </p>
          )}
          <pre className="difference-lines dialog-body" dir="ltr">
            {lines.length > 0
              ? lines.map((line, i) => (
                  <span key={i} className={line.tone ?? undefined}>
                    {`${line.text}\n`}
                  </span>
                ))
              : t(busy ? "ui.reading" : "ui.noDiff")}
          </pre>
          {review?.truncated && <p className="difference-hint">{t("ui.diffTruncated")}</p>}
          <div className="dialog-buttons">
            <button type="button" data-answer="refresh" disabled={busy} onClick={() => void load()}>
              {t("ui.refreshDiff")}
            </button>
            {conflict && (
              <>
                <button type="button" data-answer="saveCopy" disabled={busy} onClick={onSaveCopy}>
                  {t("ui.saveCopy")}
                </button>
                <button type="button" data-answer="disk" disabled={busy || !review} onClick={() => void resolve("disk", close)}>
                  {t("ui.useDisk")}
                </button>
                <button type="button" data-answer="mine" className="primary" disabled={busy || !review} onClick={() => void resolve("mine", close)}>
                  {t("ui.keepMine")}
                </button>
              </>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}
