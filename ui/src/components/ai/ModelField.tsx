/**
 * The model an action may use of its own: "Same as the AI service", or a
 * model of a service whose key is stored. The service of the current choice
 * stays listed when its key was removed; the custom service is never
 * offered, since an action reaches it only through the service settings.
 */
import type { ModelChoice } from "../../ai/actions";
import type { AiSettingsApi } from "../../services/ai/settings";
import { aiProviders, modelChoices, providerName, type AiCatalog } from "../../services/ai/catalog";
import { t } from "../../i18n/translate";

/** A choice as one list value: the provider id, ":" and the model; empty for none. */
export const choiceValue = (choice: ModelChoice | undefined): string => (choice ? `${choice.provider}:${choice.model}` : "");

/** A list value back as a choice, split at its first colon (provider ids hold none). */
export function choiceOf(value: string): ModelChoice | undefined {
  const at = value.indexOf(":");
  return at < 0 ? undefined : { provider: value.slice(0, at), model: value.slice(at + 1) };
}

/** The providers whose models an action may be given, in the settings' order. */
export function offeredProviders(hasKey: Readonly<Record<string, boolean>>, current: ModelChoice | undefined): string[] {
  const ids = aiProviders.map((p) => p.id).filter((id) => id !== "custom" && hasKey[id] === true);
  if (current && !ids.includes(current.provider)) ids.push(current.provider);
  return ids;
}

export interface ModelFieldProps {
  api: AiSettingsApi;
  catalog: AiCatalog | null;
  value: ModelChoice | undefined;
  onChange: (choice: ModelChoice | undefined) => void;
  id?: string;
}

export function ModelField({ api, catalog, value, onChange, id }: ModelFieldProps) {
  const providers = offeredProviders(api.settings.hasKey, value);
  return (
    <select id={id} value={choiceValue(value)} onChange={(event) => onChange(choiceOf(event.target.value))}>
      <option value="">{t("ui.aiModelGlobal")}</option>
      {providers.map((provider) => {
        const choices = modelChoices(catalog, provider, value?.provider === provider ? value.model : "");
        return (
          <optgroup key={provider} label={providerName(provider)}>
            {[...choices.recommended, ...choices.others].map((entry) => (
              <option key={entry.id} value={`${provider}:${entry.id}`} className={entry.muted ? "muted" : undefined}>
                {entry.label}
              </option>
            ))}
          </optgroup>
        );
      })}
    </select>
  );
}
