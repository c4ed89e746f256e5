import { useEffect, useRef } from "react";
import { t } from "../i18n/translate";
import { onMac } from "../services/bridge";
import { keyNames } from "../services/keyboard";
import { Dialog } from "./Dialog";

export type DiscardAnswer = "save" | "discard" | "cancel";

export interface DiscardDialogProps {
  message: string;
  saveLabel: string;
  onAnswer: (answer: DiscardAnswer) => void;
}

/** The question about unsaved work; the answer is delivered once, when the frame has left. */
export function DiscardDialog({ message, saveLabel, onAnswer }: DiscardDialogProps) {
  const answer = useRef<DiscardAnswer>("cancel");
  // The first way out decides; later presses while the frame leaves change nothing.
  const decided = useRef(false);
  const closeRef = useRef<() => void>(() => {});
  const mac = onMac();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const held = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
      if (!held || event.shiftKey || event.altKey) return;
      if (!keyNames(event.key, event.code, false).includes("d")) return;
      event.preventDefault();
      event.stopPropagation();
      if (event.repeat || decided.current) return;
      answer.current = "discard";
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [mac]);

  return (
    <Dialog label={t("ui.unsavedChanges")} onClose={() => onAnswer(answer.current)} onLeave={() => (decided.current = true)}>
      {(close) => {
        closeRef.current = close;
        const give = (value: DiscardAnswer) => () => {
          if (decided.current) return;
          answer.current = value;
          close();
        };
        return (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              give("save")();
            }}
          >
            <h2 className="dialog-title">{t("ui.unsavedChanges")}</h2>
            <p className="dialog-body">{message}</p>
            <div className="dialog-buttons">
              <button type="button" onClick={give("cancel")}>
                {t("ui.cancel")} <kbd>esc</kbd>
              </button>
              <button type="button" onClick={give("discard")}>
                {t("ui.dontSave")} <kbd>{mac ? "⌘D" : "Ctrl+D"}</kbd>
              </button>
              <button type="submit" className="primary" autoFocus>
                {saveLabel}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
