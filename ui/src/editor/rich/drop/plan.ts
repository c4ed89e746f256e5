/**
 * What a dropped file is, decided by its name alone: a picture the document
 * takes in, a document to open in a tab, a code file the writer is asked
 * about, a picture format the document cannot show, or text. And the text
 * of a dropped file's bytes, on the same terms as the engine reads a path.
 */
import { LanguageDescription } from "@codemirror/language";
import { LocalizedError } from "../../../services/errors";
import { codeLanguages, fenceToken } from "../code/languages";

export type DropKind = "image" | "markdown" | "code" | "text" | "other";

/** A dropped name as planned: what it is and the fence a code block of it gets (empty for every other kind). */
export interface DroppedFile {
  name: string;
  kind: DropKind;
  language: string;
}

/** The most of a file the writing view takes in as a code block. */
export const TEXT_LIMIT = 256 * 1024;

const IMAGES = new Set(["png", "jpg", "jpeg", "gif", "webp"]);
const MARKDOWN = new Set(["md", "markdown", "mdown", "mkd"]);
const OTHER_PICTURES = new Set(["bmp", "tif", "tiff", "heic", "heif", "avif", "ico"]);
const PLAIN = new Set(["txt", "text", "log", "csv", "tsv", "rst", "env", "cfg", "conf"]);
const DIRECT: Readonly<Record<string, string>> = { cpp: "cpp", hpp: "cpp", cc: "cpp", cs: "csharp", zsh: "shell", svelte: "svelte" };

/** The run after the name's last full stop that holds no full stop or path separator, lower-cased; "" for none. */
export function extensionOf(name: string): string {
  const m = /\.([^./\\]*)$/.exec(name);
  return m ? m[1]!.toLowerCase() : "";
}

/** Whether a refusal of this name should name the accepted picture formats. */
export function unsupportedImage(name: string): boolean {
  return OTHER_PICTURES.has(extensionOf(name));
}

/** The fence token of a code file by its name, or null for no extension, a plain-text one or no language. */
export function languageForFile(name: string): string | null {
  const extension = extensionOf(name);
  if (extension === "" || PLAIN.has(extension)) return null;
  const direct = DIRECT[extension];
  if (direct) return direct;
  const found = LanguageDescription.matchFilename(codeLanguages, name.toLowerCase());
  return found ? fenceToken(found.name) : null;
}

/** What a dropped name is. */
export function droppedFile(name: string): DroppedFile {
  const extension = extensionOf(name);
  if (IMAGES.has(extension)) return { name, kind: "image", language: "" };
  if (MARKDOWN.has(extension)) return { name, kind: "markdown", language: "" };
  if (OTHER_PICTURES.has(extension)) return { name, kind: "other", language: "" };
  const language = languageForFile(name);
  if (language) return { name, kind: "code", language };
  return { name, kind: "text", language: "" };
}

/**
 * A dropped file's bytes as text: over `TEXT_LIMIT` "ui.dropTooLarge"; not
 * UTF-8, or holding a NUL, "ui.dropBinary"; else the text with one leading
 * byte-order mark removed and CR LF and lone CR made line feeds.
 */
export function decodeDroppedText(bytes: Uint8Array): string {
  if (bytes.length > TEXT_LIMIT) throw new LocalizedError("ui.dropTooLarge");
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new LocalizedError("ui.dropBinary");
  }
  if (text.includes("\u0000")) throw new LocalizedError("ui.dropBinary");
  if (text.startsWith("\ufeff")) text = text.slice(1);
  return text.replace(/\r\n?/g, "\n");
}
