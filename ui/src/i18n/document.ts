import { currentLanguage } from "./catalog";
import { t } from "./translate";
import { fileName } from "../services/paths";

const LATIN_INTERFACES = new Set(["en", "de", "fr", "es", "pt-BR", "tr", "vi", "id", "ms"]);

/** The language tag a document's text is marked with, from the engine's detection and the interface. */
export function documentLanguage(info: { language?: string | null } | null | undefined): string {
  const ui = currentLanguage();
  const found = info?.language ?? null;
  const han = () => (ui === "zh-CN" ? "zh-Hans" : ui === "zh-TW" ? "zh-Hant" : null);
  if (found === null) return han() ?? ui;
  if (found === "und-Latn") return LATIN_INTERFACES.has(ui) ? ui : "und";
  if (found === "und-Hani") return han() ?? (ui === "ja" ? "ja" : "und");
  if (found === "id|ms") return ui === "ms" ? "ms" : "id";
  return found;
}

/** The title shown for a document: its file name, or "Untitled.md" in the interface language. */
export function documentTitle(path: string | null | undefined, name?: string | null): string {
  if (path) return name || fileName(path);
  return t("ui.untitledFile");
}
