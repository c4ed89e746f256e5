/**
 * The assistant's actions as the interface holds them: the eight built-in
 * ones, the stored list laid over them (a built-in keeps only what the writer
 * changed; an action of the writer's own is stored whole), every change the
 * settings pages make to that list, and which actions the selection bar shows.
 * Nothing here has a side effect: saving a list is the settings' business.
 */
import { t } from "../i18n/translate";

export type AiOutput = "replace" | "show";

/** A provider and model of an action's own. */
export interface ModelChoice {
  provider: string;
  model: string;
}

export interface AiAction {
  id: string;
  builtin: boolean;
  name: string;
  icon: string;
  prompt: string;
  output: AiOutput;
  showInBar: boolean;
  order: number;
  model?: ModelChoice;
}

/** The stored form: `id` and `builtin` always; for a built-in only what differs from it as shipped. */
export interface StoredAiAction {
  id: string;
  builtin: boolean;
  name?: string;
  icon?: string;
  prompt?: string;
  output?: AiOutput;
  showInBar?: boolean;
  order?: number;
  model?: ModelChoice;
}

export type ActionPatch = Partial<Omit<AiAction, "id" | "builtin">>;

export const BAR_LIMITS = [4, 5, 6, 7, 8] as const;
export const DEFAULT_BAR_LIMIT = 4;
export const BAR_MAX = 8;
export const ACTION_LIMIT = 64;
export const PROMPT_LIMIT = 8192;
export const CONTEXT_CHARS = 500;
export const DEFAULT_ICON = "sparkle";

const BUILTINS: readonly [string, AiOutput, boolean, string][] = [
  ["translate", "replace", true, "Translate the text into {target_language}. Keep its formatting, line breaks and Markdown syntax as they are. Return only the translation."],
  ["explain", "show", true, "Explain the text for a general reader, in {interface_language}: what it says, and any terms or references worth knowing, in plain prose. Do not rewrite it."],
  ["rewrite", "replace", true, "Rewrite the text in {document_language} so that it reads more clearly and naturally. Keep its meaning, tone, length and Markdown. Return only the rewritten text."],
  ["proofread", "replace", true, "Correct spelling, grammar and punctuation in {document_language} without changing the meaning or style of the text. Keep its Markdown. Return only the corrected text."],
  ["polish", "replace", false, "Refine the wording of the text in {document_language}: smoother sentences, more precise words and better flow, staying close to the original. Keep its meaning and Markdown. Return only the polished text."],
  ["shorten", "replace", false, "Make the text more concise in {document_language}, keeping every key point and its Markdown. Return only the shortened text."],
  ["summarize", "show", false, "Summarize the main points of the text in {interface_language}, briefly: a short paragraph or a few bullet points. Return only the summary."],
  ["ask", "replace", false, "{instruction}"],
];

/** The built-in actions as shipped, in their order. */
export const builtinActions: readonly AiAction[] = Object.freeze(
  BUILTINS.map(([id, output, showInBar, prompt], i) =>
    Object.freeze({ id, builtin: true, name: `ui.aiAction.${id}`, icon: id, prompt, output, showInBar, order: i + 1 }),
  ),
);

const shipped = new Map(builtinActions.map((action) => [action.id, action]));

const OVERLAID = ["name", "icon", "prompt", "showInBar", "order", "model"] as const;

/** Every action, built-ins first on equal orders, sorted by `order`. */
export function resolveActions(stored: readonly StoredAiAction[]): AiAction[] {
  const records = new Map<string, StoredAiAction>();
  for (const record of stored) if (record.builtin && shipped.has(record.id)) records.set(record.id, record);
  const builtins = builtinActions.map((base) => {
    const record = records.get(base.id);
    const action: AiAction = { ...base };
    if (record) {
      for (const field of OVERLAID) {
        const value = record[field];
        if (value !== undefined && value !== null) (action as unknown as Record<string, unknown>)[field] = value;
      }
    }
    // A built-in's kind of result is never taken from the stored list.
    return { ...action, id: base.id, builtin: true, output: base.output };
  });
  const own = stored.filter(complete).map((record) => ({ ...record, builtin: false }) as AiAction);
  // Array.prototype.sort is stable.
  return [...builtins, ...own].sort((a, b) => a.order - b.order);
}

function complete(record: StoredAiAction): boolean {
  return (
    !record.builtin && typeof record.name === "string" && typeof record.prompt === "string" &&
    (record.output === "replace" || record.output === "show") && typeof record.order === "number" && Number.isFinite(record.order)
  );
}

const json = (value: unknown) => JSON.stringify(value);

/** The stored list with one action changed; a built-in keeps only what differs from it as shipped. */
export function changeAction(stored: readonly StoredAiAction[], id: string, patch: ActionPatch): StoredAiAction[] {
  const index = stored.findIndex((record) => record.id === id);
  const base = shipped.get(id);
  const old: StoredAiAction = index >= 0 ? stored[index]! : { id, builtin: base !== undefined };
  const record: Record<string, unknown> = { ...old, ...patch, id: old.id, builtin: old.builtin };
  if (record.builtin && base) {
    delete record.output;
    for (const key of Object.keys(record)) {
      if (key === "id" || key === "builtin") continue;
      const value = record[key];
      if (value === undefined || value === null || json(value) === json((base as unknown as Record<string, unknown>)[key])) delete record[key];
    }
    if (Object.keys(record).length === 2) return stored.filter((_, i) => i !== index);
  }
  const next = [...stored];
  if (index >= 0) next[index] = record as unknown as StoredAiAction;
  else next.push(record as unknown as StoredAiAction);
  return next;
}

/** A built-in's name, icon, prompt and model as shipped; its place and bar mark stay. */
export function restoreAction(stored: readonly StoredAiAction[], id: string): StoredAiAction[] {
  return changeAction(stored, id, { name: undefined, icon: undefined, prompt: undefined, model: undefined });
}

/** Whether a built-in differs from how it shipped in anything "Restore default" puts back. */
export function isEdited(stored: readonly StoredAiAction[], id: string): boolean {
  const record = stored.find((r) => r.id === id && r.builtin);
  return !!record && (record.name !== undefined || record.icon !== undefined || record.prompt !== undefined || record.model !== undefined);
}

/** "custom-" and eight base-36 characters drawn from `random` (numbers in [0, 1)). */
export function newActionId(random: () => number = Math.random): string {
  let id = "custom-";
  for (let i = 0; i < 8; i++) id += Math.floor(random() * 36).toString(36);
  return id;
}

export interface NewAction {
  name: string;
  icon: string;
  prompt: string;
  output: AiOutput;
  showInBar: boolean;
  model?: ModelChoice;
}

/** The stored list with an action of the writer's own added at the end of the order. */
export function createAction(stored: readonly StoredAiAction[], resolved: readonly AiAction[], fields: NewAction, id = newActionId()): StoredAiAction[] {
  const order = resolved.reduce((most, action) => Math.max(most, action.order), 0) + 1;
  const record: StoredAiAction = { id, builtin: false };
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined || value === null) continue;
    (record as unknown as Record<string, unknown>)[key] = key === "name" ? String(value).trim() : value;
  }
  record.order = order;
  return [...stored, record];
}

/** The stored list without an action of the writer's own; a built-in can only be restored. */
export function deleteAction(stored: readonly StoredAiAction[], id: string): StoredAiAction[] {
  return stored.filter((record) => record.id !== id || record.builtin);
}

export const markedForBar = (actions: readonly AiAction[]): AiAction[] => actions.filter((action) => action.showInBar);
export const barActions = (actions: readonly AiAction[], limit: number): AiAction[] => markedForBar(actions).slice(0, limit);

/** Every action the bar does not show, in list order. */
export function moreActions(actions: readonly AiAction[], limit: number): AiAction[] {
  const shown = new Set(barActions(actions, limit));
  return actions.filter((action) => !shown.has(action));
}

/** Whether marking one more action could still put it on the bar. */
export const barHasRoom = (actions: readonly AiAction[]): boolean => markedForBar(actions).length < BAR_MAX;

/** The stored list with the bar's actions first in the given order, every other after, marks set accordingly. */
export function arrangeBar(stored: readonly StoredAiAction[], resolved: readonly AiAction[], barIds: readonly string[]): StoredAiAction[] {
  const byId = new Map(resolved.map((action) => [action.id, action]));
  const bar = new Set<string>();
  const layout: AiAction[] = [];
  for (const id of barIds) {
    const action = byId.get(id);
    if (action && !bar.has(id)) {
      bar.add(id);
      layout.push(action);
    }
  }
  for (const action of resolved) if (!bar.has(action.id)) layout.push(action);
  let next = [...stored];
  layout.forEach((action, i) => {
    next = changeAction(next, action.id, { order: i + 1, showInBar: bar.has(action.id) });
  });
  return next;
}

/** The ids with `id` moved to index `to`, clamped to what is left. */
export function moveId(ids: readonly string[], id: string, to: number): string[] {
  const rest = ids.filter((other) => other !== id);
  if (rest.length === ids.length) return [...ids];
  const at = Math.min(Math.max(Math.trunc(to), 0), rest.length);
  rest.splice(at, 0, id);
  return rest;
}

/** The name to show: a built-in's shipped key in the interface language, else the name as written. */
export function actionName(action: AiAction): string {
  return action.builtin && action.name === `ui.aiAction.${action.id}` ? t(action.name) : action.name;
}

export const actionHint = (action: AiAction): string => (action.builtin ? t(`ui.aiActionHint.${action.id}`) : "");
