/**
 * The "AI features" page: whether AI-written text is marked, and every
 * action as a row, on the quick toolbar or not, unfolded into its editor.
 * Everything is saved when left or changed; only a new action waits for
 * its Save.
 */
import { useEffect, useState } from "react";
import {
  actionHint, actionName, barHasRoom, changeAction, createAction, deleteAction, isEdited, markedForBar,
  resolveActions, restoreAction,
} from "../../ai/actions";
import type { AiSettingsApi } from "../../services/ai/settings";
import type { AiCatalog } from "../../services/ai/catalog";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { Icon, ListChevron } from "../icons";
import { ActionEditor } from "./ActionEditor";
import { NewAction } from "./NewAction";
import { switchChoice } from "./popover";

export function AiFeatureSettings({ api }: { api: AiSettingsApi }) {
  const { settings } = api;
  const stored = settings.actions;
  const actions = resolveActions(stored);
  const [open, setOpen] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [catalog, setCatalog] = useState<AiCatalog | null>(null);
  const [error, setError] = useState<unknown>(null);
  const room = barHasRoom(actions);
  const marked = markedForBar(actions).length;

  useEffect(() => {
    let live = true;
    api.catalog().then(
      (answer) => live && setCatalog(answer),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onPage = (saving: Promise<unknown>) => {
    setError(null);
    saving.catch(setError);
  };

  return (
    <div className="ai-page-fields">
      <label className="ai-switch">
        <input type="checkbox" role="switch" {...switchChoice(settings.showAuthorship, (on) => onPage(api.update({ showAuthorship: on })))} />
        <span>{t("ui.showAuthorship")}</span>
      </label>
      <h3 className="ai-heading">{t("ui.aiActions")}</h3>
      <ul className="ai-action-list">
        {actions.map((action) => {
          const name = actionName(action);
          const blocked = !action.showInBar && !room;
          return (
            <li key={action.id} className="ai-action-item" data-action={action.id}>
              <div className="ai-action-row">
                <Icon id={action.icon} />
                <span className="ai-grow" title={actionHint(action) || undefined}>
                  {name}
                </span>
                <label className="ai-choice" title={blocked ? t("ui.aiBarFull") : undefined}>
                  <input
                    type="checkbox"
                    checked={action.showInBar}
                    disabled={blocked}
                    onChange={(event) => onPage(api.saveActions(changeAction(stored, action.id, { showInBar: event.target.checked })))}
                  />
                  <span>{t("ui.aiShowInBar")}</span>
                </label>
                <button
                  type="button"
                  className="ai-chevron"
                  aria-label={t("ui.aiEditAction", { name })}
                  aria-expanded={open === action.id}
                  onClick={() => {
                    setAdding(false);
                    setOpen(open === action.id ? null : action.id);
                  }}
                >
                  <ListChevron />
                </button>
              </div>
              {open === action.id && (
                <ActionEditor
                  action={action}
                  edited={isEdited(stored, action.id)}
                  catalog={catalog}
                  api={api}
                  save={(patch) => api.saveActions(changeAction(settings.actions, action.id, patch))}
                  restore={() => onPage(api.saveActions(restoreAction(stored, action.id)))}
                  remove={() => {
                    setOpen(null);
                    onPage(api.saveActions(deleteAction(stored, action.id)));
                  }}
                />
              )}
            </li>
          );
        })}
      </ul>
      {marked > settings.barLimit && <p className="ai-hint">{t("ui.aiBarBeyondLimit", { count: settings.barLimit })}</p>}
      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
      {adding ? (
        <NewAction
          catalog={catalog}
          api={api}
          room={room}
          create={(fields) => api.saveActions(createAction(stored, actions, fields)).then(() => setAdding(false))}
          cancel={() => setAdding(false)}
        />
      ) : (
        <button
          type="button"
          onClick={() => {
            setOpen(null);
            setAdding(true);
          }}
        >
          {t("ui.aiAddAction")}
        </button>
      )}
    </div>
  );
}
