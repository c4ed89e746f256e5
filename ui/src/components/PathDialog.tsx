import { useState } from "react";
import { t } from "../i18n/translate";
import { Dialog } from "./Dialog";

export interface PathDialogProps {
  title: string;
  initial?: string;
  /** Runs the action; the caller closes the dialog once it succeeds and reports a failure. */
  onSubmit: (path: string) => Promise<void>;
  onCancel: () => void;
}

/** A full path typed by hand. */
export function PathDialog({ title, initial = "", onSubmit, onCancel }: PathDialogProps) {
  const [path, setPath] = useState(initial);
  const [working, setWorking] = useState(false);
  const blank = path.trim() === "";
  return (
    <Dialog label={title} size="medium" onClose={onCancel}>
      {(close) => (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            if (blank || working) return;
            setWorking(true);
            onSubmit(path.trim()).finally(() => setWorking(false));
          }}
        >
          <p className="dialog-caption">{t("ui.pathCaption")}</p>
          <h2 className="dialog-title">{title}</h2>
          <label className="dialog-body">
            <span>{t("ui.fullPathHint")}</span>
            <input
              dir="ltr"
              aria-label={t("ui.fullPath")}
              placeholder="/Users/you/Documents/notes.md"
              value={path}
              onChange={(event) => setPath(event.target.value)}
            />
          </label>
          <div className="dialog-buttons">
            <button type="button" onClick={close}>
              {t("ui.cancel")}
            </button>
            <button type="submit" className="primary" disabled={blank || working}>
              {working ? t("ui.working") : t("ui.ok")}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
