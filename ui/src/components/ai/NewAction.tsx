/** The form for an action of the writer's own; nothing is sent until Save, and only with a name and a prompt. */
import { useState } from "react";
import { ACTION_LIMIT, DEFAULT_ICON, type AiOutput, type ModelChoice, type NewAction as NewFields } from "../../ai/actions";
import type { AiSettingsApi } from "../../services/ai/settings";
import type { AiCatalog } from "../../services/ai/catalog";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { REQUIRED_NAME, REQUIRED_PROMPT } from "./ActionEditor";
import { IconPicker } from "./IconPicker";
import { ModelField } from "./ModelField";
import { OutputField } from "./OutputField";
import { PromptField } from "./PromptField";

export interface NewActionProps {
  catalog: AiCatalog | null;
  api: AiSettingsApi;
  /** Whether the bar can take one more action. */
  room: boolean;
  create: (fields: NewFields) => Promise<unknown>;
  cancel: () => void;
}

export function NewAction({ catalog, api, room, create, cancel }: NewActionProps) {
  const [name, setName] = useState("");
  const [icon, setIcon] = useState(DEFAULT_ICON);
  const [prompt, setPrompt] = useState("");
  const [model, setModel] = useState<ModelChoice | undefined>(undefined);
  const [output, setOutput] = useState<AiOutput>("replace");
  const [showInBar, setShowInBar] = useState(false);
  const [error, setError] = useState<unknown>(null);

  const submit = () => {
    if (name.trim() === "") return setError(REQUIRED_NAME);
    if (prompt.trim() === "") return setError(REQUIRED_PROMPT);
    setError(null);
    create({ name, icon, prompt, output, showInBar, ...(model ? { model } : {}) }).catch(setError);
  };

  return (
    <div className="ai-new-action" role="group" aria-label={t("ui.aiAddAction")}>
      <label className="ai-field" htmlFor="ai-new-name">
        {t("ui.aiActionName")}
      </label>
      <div className="ai-row">
        <IconPicker value={icon} onChange={setIcon} />
        <input id="ai-new-name" className="ai-grow" type="text" dir="auto" autoFocus maxLength={ACTION_LIMIT} value={name} onChange={(event) => setName(event.target.value)} />
      </div>
      <label className="ai-field" htmlFor="ai-new-prompt">
        {t("ui.aiPrompt")}
      </label>
      <PromptField id="ai-new-prompt" value={prompt} onChange={setPrompt} onLeave={() => undefined} />
      <label className="ai-field" htmlFor="ai-new-model">
        {t("ui.model")}
      </label>
      <ModelField id="ai-new-model" api={api} catalog={catalog} value={model} onChange={setModel} />
      <div className="ai-field">
        <span>{t("ui.aiOutput")}</span>
        <OutputField value={output} onChange={setOutput} />
      </div>
      <label className="ai-choice" title={room ? undefined : t("ui.aiBarFull")}>
        <input type="checkbox" disabled={!room} checked={showInBar} onChange={(event) => setShowInBar(event.target.checked)} />
        <span>{t("ui.aiShowInBarLong")}</span>
      </label>
      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
      <div className="ai-row">
        <button type="button" className="primary" onClick={submit}>
          {t("ui.save")}
        </button>
        <button type="button" onClick={cancel}>
          {t("ui.cancel")}
        </button>
      </div>
    </div>
  );
}
