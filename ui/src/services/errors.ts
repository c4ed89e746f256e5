// Stand-in for the error texts of branch `shell`, which owns this file.
type Translator = (key: string, values?: Record<string, unknown>) => string;
let translate: Translator = (key) => key;
export function setMessageTranslator(fn: Translator): void {
  translate = fn;
}
export class LocalizedError extends Error {
  constructor(readonly key: string, readonly values: Record<string, string | number> = {}) {
    super(key);
    this.name = "LocalizedError";
  }
  override get message(): string {
    return translate(this.key, this.values);
  }
  override set message(_: string) {}
}
export function messageText(message: unknown): string {
  if (typeof message === "string") return message;
  const m = message as { key?: string; values?: Record<string, unknown> } | null;
  return m?.key ? translate(m.key, m.values) : String(message);
}
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  const e = error as { code?: string; message?: unknown } | null;
  if (e && typeof e === "object" && "code" in e) return e.message === undefined ? String(e.code) : messageText(e.message);
  return String(error);
}
