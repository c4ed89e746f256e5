/**
 * An action's prompt filled in for one selection. The filled prompt and the
 * selection are all that leave the computer: no variable gives more than the
 * text around the selection the writer's own prompt asks for.
 */
import { documentLanguage } from "../i18n/document";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import type { AiAction } from "./actions";
import { firstHeading, languageName, sameLanguage, SAMPLE_CHARS, textLanguage } from "./language";

/** The variables, in the order the action editor offers them. */
export const AI_VARIABLES = [
  "selected_text", "document_language", "interface_language", "target_language",
  "document_title", "context_before", "context_after", "instruction",
] as const;
export type AiVariable = (typeof AI_VARIABLES)[number];

/** A variable's hint in the interface language. */
export const variableHint = (variable: AiVariable): string => t(`ui.aiVariable.${variable}`);

const NAME = /\{([a-z_]+)\}/g;

/**
 * One pass over the prompt: each braced name with a value gets it; one
 * without stays as written. Braces inside a value are never read again.
 */
export function expand(prompt: string, values: Readonly<Record<string, string>>): string {
  return prompt.replace(NAME, (whole, name: string) => (Object.hasOwn(values, name) ? values[name]! : whole));
}

export const needsInstruction = (action: Pick<AiAction, "prompt">): boolean => action.prompt.includes("{instruction}");

export interface VariableSource {
  text: string;
  before: string;
  after: string;
  documentLanguage: string;
  interfaceLanguage: string;
  fileName: string;
  markdown: string;
  instruction?: string | null;
}

/** Every variable's value but `{selected_text}`, which the engine fills. */
export function actionVariables(source: VariableSource): Record<Exclude<AiVariable, "selected_text">, string> {
  const ui = source.interfaceLanguage;
  const chinese = ui === "zh-TW" ? "zh-Hant" : "zh-Hans";
  const language = textLanguage(source.text.slice(0, SAMPLE_CHARS), source.documentLanguage, chinese);
  return {
    document_language: languageName(language),
    interface_language: languageName(ui),
    target_language: sameLanguage(language, ui) ? "English" : languageName(ui),
    document_title: firstHeading(source.markdown) || source.fileName,
    context_before: source.before,
    context_after: source.after,
    instruction: source.instruction ?? "",
  };
}

/** What of a document session filling a prompt reads. */
export interface PromptSession {
  readonly info: { readonly language?: string | null };
  readonly title: string;
  text(): string;
}

/** The action's prompt filled in for a target of an open document: the run's instruction. */
export function instructionFor(
  action: Pick<AiAction, "prompt">,
  session: PromptSession,
  target: { text: string; before: string; after: string },
  instruction?: string | null,
): string {
  const values = actionVariables({
    text: target.text,
    before: target.before,
    after: target.after,
    documentLanguage: documentLanguage(session.info),
    interfaceLanguage: currentLanguage(),
    fileName: session.title,
    // The whole text is read only when the title is asked for.
    markdown: action.prompt.includes("{document_title}") ? session.text() : "",
    instruction,
  });
  return expand(action.prompt, values);
}
