import { useRef } from "react";
import { t } from "../i18n/translate";
import { Dialog } from "./Dialog";

export type CollisionAnswer = "keepBoth" | "replace" | "cancel";

export interface ReplaceDialogProps {
  name: string;
  folder: string;
  onAnswer: (answer: CollisionAnswer) => void;
}

/** The question about a name a move would duplicate; "Keep both" loses nothing and is the default. */
export function ReplaceDialog({ name, folder, onAnswer }: ReplaceDialogProps) {
  const answer = useRef<CollisionAnswer>("cancel");
  // The first way out decides; later presses while the frame leaves change nothing.
  const decided = useRef(false);
  const title = t("ui.moveConflict", { name, folder });
  return (
    <Dialog label={title} onClose={() => onAnswer(answer.current)} onLeave={() => (decided.current = true)}>
      {(close) => {
        const give = (value: CollisionAnswer) => () => {
          if (decided.current) return;
          answer.current = value;
          close();
        };
        return (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              give("keepBoth")();
            }}
          >
            <h2 className="dialog-title">{title}</h2>
            <p className="dialog-body">{t("ui.moveConflictHint")}</p>
            <div className="dialog-buttons">
              <button type="button" onClick={give("cancel")}>
                {t("ui.cancel")}
              </button>
              <button type="button" onClick={give("replace")}>
                {t("ui.replaceItem")}
              </button>
              <button type="submit" className="primary" autoFocus>
                {t("ui.keepBoth")}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
