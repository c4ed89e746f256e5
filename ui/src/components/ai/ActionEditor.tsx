/**
 * One action unfolded on the features page: name and icon, prompt, model
 * and kind of result, each saved when left or changed. A built-in's name
 * field holds only a name of the writer's own (its shipped name is the
 * placeholder), and a blank name or prompt brings the shipped one back; an
 * action of the writer's own needs both.
 */
import { useEffect, useId, useState } from "react";
import { ACTION_LIMIT, actionName, type ActionPatch, type AiAction } from "../../ai/actions";
import type { AiSettingsApi } from "../../services/ai/settings";
import type { AiCatalog } from "../../services/ai/catalog";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { IconPicker } from "./IconPicker";
import { ModelField } from "./ModelField";
import { OutputField } from "./OutputField";
import { PromptField } from "./PromptField";

/** The engine's words for a missing name or prompt, caught on the page before anything is sent. */
export const REQUIRED_NAME = { key: "backend.required", labels: { subject: "ui.aiActionName" } } as const;
export const REQUIRED_PROMPT = { key: "backend.required", labels: { subject: "ui.aiPrompt" } } as const;

/** What the name field shows: empty for a built-in with its shipped name. */
export const shownName = (action: AiAction): string => (action.builtin && action.name === `ui.aiAction.${action.id}` ? "" : action.name);

/** What leaving the name field does: nothing (the shown name comes back), a refusal, or the name to save (undefined: none). */
export function leftName(action: AiAction, typed: string): { keep: true } | { error: typeof REQUIRED_NAME } | { name: string | undefined } {
  const trimmed = typed.trim();
  if (trimmed === shownName(action)) return { keep: true };
  if (!action.builtin && trimmed === "") return { error: REQUIRED_NAME };
  return { name: trimmed === "" ? undefined : trimmed };
}

/** What leaving the prompt does, as for the name; the prompt is saved as typed. */
export function leftPrompt(action: AiAction, typed: string): { keep: true } | { error: typeof REQUIRED_PROMPT } | { prompt: string | undefined } {
  if (typed === action.prompt) return { keep: true };
  if (typed.trim() === "") return action.builtin ? { prompt: undefined } : { error: REQUIRED_PROMPT };
  return { prompt: typed };
}

export interface ActionEditorProps {
  action: AiAction;
  edited: boolean;
  catalog: AiCatalog | null;
  api: AiSettingsApi;
  save: (patch: ActionPatch) => Promise<unknown>;
  restore: () => void;
  remove: () => void;
}

export function ActionEditor({ action, edited, catalog, api, save, restore, remove }: ActionEditorProps) {
  const [name, setName] = useState(shownName(action));
  const [prompt, setPrompt] = useState(action.prompt);
  const [error, setError] = useState<unknown>(null);
  const [confirming, setConfirming] = useState(false);
  const ids = useId();

  useEffect(() => setName(shownName(action)), [action.name]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => setPrompt(action.prompt), [action.prompt]);

  const send = (patch: ActionPatch) => {
    setError(null);
    save(patch).catch(setError);
  };

  const leaveName = () => {
    const result = leftName(action, name);
    if ("keep" in result) setName(shownName(action));
    else if ("error" in result) setError(result.error);
    else send({ name: result.name });
  };
  const leavePrompt = () => {
    const result = leftPrompt(action, prompt);
    if ("error" in result) setError(result.error);
    else if ("prompt" in result) send({ prompt: result.prompt });
  };

  return (
    <div className="ai-action-editor" data-action={action.id}>
      <label className="ai-field" htmlFor={`${ids}-name`}>
        {t("ui.aiActionName")}
      </label>
      <div className="ai-row">
        <IconPicker value={action.icon} onChange={(icon) => send({ icon })} />
        <input
          id={`${ids}-name`}
          className="ai-grow"
          type="text"
          dir="auto"
          maxLength={ACTION_LIMIT}
          placeholder={action.builtin ? t(`ui.aiAction.${action.id}`) : undefined}
          value={name}
          onChange={(event) => setName(event.target.value)}
          onBlur={leaveName}
        />
      </div>
      <label className="ai-field" htmlFor={`${ids}-prompt`}>
        {t("ui.aiPrompt")}
      </label>
      <PromptField id={`${ids}-prompt`} value={prompt} onChange={setPrompt} onLeave={leavePrompt} />
      <label className="ai-field" htmlFor={`${ids}-model`}>
        {t("ui.model")}
      </label>
      <ModelField id={`${ids}-model`} api={api} catalog={catalog} value={action.model} onChange={(model) => send({ model })} />
      <div className="ai-field">
        <span>{t("ui.aiOutput")}</span>
        {action.builtin ? (
          <span className="ai-hint">{t(action.output === "replace" ? "ui.aiOutputReplace" : "ui.aiOutputShow")}</span>
        ) : (
          <OutputField value={action.output} onChange={(output) => send({ output })} />
        )}
      </div>
      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
      <div className="ai-row">
        {action.builtin && edited && (
          <button type="button" onClick={restore}>
            {t("ui.aiRestoreDefault")}
          </button>
        )}
        {!action.builtin &&
          (confirming ? (
            <>
              <span>{t("ui.aiDeleteConfirm", { name: actionName(action) })}</span>
              <button type="button" className="danger" onClick={remove}>
                {t("ui.delete")}
              </button>
              <button type="button" onClick={() => setConfirming(false)}>
                {t("ui.cancel")}
              </button>
            </>
          ) : (
            <button type="button" onClick={() => setConfirming(true)}>
              {t("ui.delete")}
            </button>
          ))}
      </div>
    </div>
  );
}
