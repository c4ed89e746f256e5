import { useRef } from "react";
import { t } from "../i18n/translate";
import { Dialog } from "./Dialog";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  /** Told once, when the frame has left: true only for the confirming button. */
  onAnswer: (yes: boolean) => void;
}

/** A yes-or-no question; Escape, the scrim and Cancel all answer no. */
export function ConfirmDialog({ title, message, confirmLabel, onAnswer }: ConfirmDialogProps) {
  const answer = useRef(false);
  const decided = useRef(false);
  return (
    <Dialog label={title} onClose={() => onAnswer(answer.current)} onLeave={() => (decided.current = true)}>
      {(close) => {
        const give = (yes: boolean) => () => {
          if (decided.current) return;
          answer.current = yes;
          close();
        };
        return (
          <form
            className="confirm-dialog"
            onSubmit={(event) => {
              event.preventDefault();
              give(true)();
            }}
          >
            <h2 className="dialog-title">{title}</h2>
            <p className="dialog-body">{message}</p>
            <div className="dialog-buttons">
              <button type="button" onClick={give(false)}>
                {t("ui.cancel")} <kbd>esc</kbd>
              </button>
              <button type="submit" className="primary" autoFocus>
                {confirmLabel}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
