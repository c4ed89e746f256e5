/**
 * The front end's side of the model catalogue: the AI services in the order
 * the settings offer them, a service's starting model, the entries of a
 * model list, and the models in use that are being retired or are gone.
 * Pure functions over the `aiCatalog` answer; nothing is cached here.
 */
import type { AiAction } from "../../ai/actions";
import { t } from "../../i18n/translate";

export type ModelStatus = "ok" | "deprecated" | "disabled";

export interface CatalogModel {
  id: string;
  name: string;
  recommended: boolean;
  status: ModelStatus;
  replacement?: string;
  context?: number;
}

/** The `aiCatalog` answer. */
export interface AiCatalog {
  note?: string;
  version: number;
  updated: string;
  providers: Record<string, { models: CatalogModel[] }>;
}

export interface AiProviderEntry {
  id: string;
  /** The service's own name; "custom" is named by a message instead. */
  name: string;
  /** The theme variable its name is drawn in. */
  color: string;
}

/** The AI services, in the order the settings list them. */
export const aiProviders: readonly AiProviderEntry[] = Object.freeze([
  { id: "openai", name: "OpenAI", color: "var(--provider-openai)" },
  { id: "anthropic", name: "Anthropic", color: "var(--provider-anthropic)" },
  { id: "deepseek", name: "DeepSeek", color: "var(--provider-deepseek)" },
  { id: "qwen", name: "Qwen", color: "var(--provider-qwen)" },
  { id: "gemini", name: "Gemini", color: "var(--provider-gemini)" },
  { id: "custom", name: "", color: "var(--ink-soft)" },
]);

/** The display name of a provider id: the service's own, or the custom endpoint's in the interface language. */
export function providerName(id: string): string {
  if (id === "custom") return t("ui.aiProviderCustom");
  return aiProviders.find((provider) => provider.id === id)?.name ?? id;
}

const modelsOf = (catalog: AiCatalog | null | undefined, provider: string): CatalogModel[] =>
  catalog?.providers?.[provider]?.models ?? [];

const nameIn = (models: readonly CatalogModel[], id: string): string => models.find((model) => model.id === id)?.name ?? id;

/** The first recommended model whose status is "ok", or empty text. */
export function recommendedModel(catalog: AiCatalog | null | undefined, provider: string): string {
  return modelsOf(catalog, provider).find((model) => model.recommended && model.status === "ok")?.id ?? "";
}

export interface ModelEntry {
  id: string;
  label: string;
  /** Greyed: the model is going or gone. */
  muted: boolean;
}

export interface ModelChoices {
  recommended: ModelEntry[];
  others: ModelEntry[];
  /** The name of the model to move to, when the chosen one is gone. */
  retired?: string;
}

/** One provider's model list; the model in use is always among the entries. */
export function modelChoices(catalog: AiCatalog | null | undefined, provider: string, selected: string): ModelChoices {
  const models = modelsOf(catalog, provider);
  const choices: ModelChoices = { recommended: [], others: [] };
  for (const model of models) {
    const disabled = model.status === "disabled";
    if (disabled && model.id !== selected) continue;
    const label =
      model.status === "deprecated" && model.replacement ? `${model.name} \u2192 ${nameIn(models, model.replacement)}` : model.name;
    const entry = { id: model.id, label, muted: model.status !== "ok" };
    (model.recommended && !disabled ? choices.recommended : choices.others).push(entry);
    if (disabled) choices.retired = nameIn(models, model.replacement ?? recommendedModel(catalog, provider));
  }
  if (selected !== "" && !models.some((model) => model.id === selected)) {
    choices.others.push({ id: selected, label: selected, muted: false });
  }
  return choices;
}

/** A model in use that the catalogue says is being retired or is gone. */
export interface RetiringModel {
  /** The action whose own model it is; absent for the service's own choice. */
  action?: AiAction;
  provider: string;
  model: string;
  name: string;
  status: "deprecated" | "disabled";
  replacement: string;
  replacementName: string;
}

/** What the settings say of the service, as far as retiring models go. */
export interface ServiceChoice {
  enabled: boolean;
  provider: string;
  model: string;
}

/** The service's own model, then each action's own, that is going or gone; nothing while AI is off. */
export function retiringModels(settings: ServiceChoice, actions: readonly AiAction[], catalog: AiCatalog | null | undefined): RetiringModel[] {
  if (!settings.enabled || !catalog) return [];
  const uses: { action?: AiAction; provider: string; model: string }[] = [{ provider: settings.provider, model: settings.model }];
  for (const action of actions) if (action.model) uses.push({ action, provider: action.model.provider, model: action.model.model });
  const found: RetiringModel[] = [];
  for (const use of uses) {
    if (use.provider === "custom") continue;
    const models = modelsOf(catalog, use.provider);
    const model = models.find((m) => m.id === use.model);
    if (!model || model.status === "ok") continue;
    const replacement = model.replacement ?? recommendedModel(catalog, use.provider);
    found.push({
      ...(use.action ? { action: use.action } : {}),
      provider: use.provider,
      model: use.model,
      name: model.name,
      status: model.status,
      replacement,
      replacementName: nameIn(models, replacement),
    });
  }
  return found;
}

/** The notice id of a retiring model: "ai-model:", the action's id (empty for the service), the provider and the model. */
export const retiringNoticeId = (use: RetiringModel): string => `ai-model:${use.action?.id ?? ""}:${use.provider}:${use.model}`;
