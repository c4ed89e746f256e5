import { useRef } from "react";
import type { CollisionAnswer, CollisionQuestion } from "../files/fileOperations";
import { t } from "../i18n/translate";
import { Dialog } from "./Dialog";

/** The question a move onto a taken name asks; Enter keeps both, any other way out cancels. */
export function CollisionDialog({ question }: { question: CollisionQuestion }) {
  const answer = useRef<CollisionAnswer>("cancel");
  const decided = useRef(false);
  const title = t("ui.moveConflict", { name: question.name, folder: question.folder });
  return (
    <Dialog label={title} onClose={() => question.answer(answer.current)} onLeave={() => (decided.current = true)}>
      {(close) => {
        const give = (value: CollisionAnswer) => () => {
          if (decided.current) return;
          answer.current = value;
          close();
        };
        return (
          <form
            className="collision-question"
            onSubmit={(event) => {
              event.preventDefault();
              give("keepBoth")();
            }}
          >
            <h2 className="dialog-title">{title}</h2>
            <p className="dialog-body">{t("ui.moveConflictHint")}</p>
            <div className="dialog-buttons">
              <button type="button" data-answer="cancel" onClick={give("cancel")}>
                {t("ui.cancel")}
              </button>
              <button type="button" data-answer="replace" onClick={give("replace")}>
                {t("ui.replaceItem")}
              </button>
              <button type="submit" data-answer="keepBoth" className="primary" autoFocus>
                {t("ui.keepBoth")}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
