/**
 * How any failure becomes one line of text in the interface language: engine errors
 * as the engine wrote them, the page's own `LocalizedError`s, and anything else.
 * The texts come from the message translator that the i18n module installs with
 * `setMessageTranslator`; a key the translator does not know shows as the key itself.
 */

/** Values put into a message, by name. */
export type MessageValues = Record<string, string | number>;

/** The engine's message record, as it reaches the page. */
export interface LocalizedMessage {
  key: string;
  values?: MessageValues;
  /** Name to a message key, translated before it is put into the message. */
  labels?: Record<string, string>;
  /** A nested engine error or message, shown as the value `detail`. */
  details?: unknown;
}

/** The engine error object every command rejects with. */
export interface EngineError {
  code: "Localized" | "OtherWindow" | "Io" | "Invalid" | "Conflict" | "Revision" | "Database";
  message?: LocalizedMessage | string;
}

/**
 * Translates a key with its values into the interface language, or returns
 * undefined when the catalog has no such key.
 */
export type MessageTranslator = (key: string, values: MessageValues) => string | undefined;

/** Writes a calendar day ("YYYY-MM-DD") the interface language's way. */
export type DayFormatter = (isoDay: string) => string;

let translator: MessageTranslator = () => undefined;
let dayFormatter: DayFormatter = (day) => day;

/** Installs the catalog lookup; every message text is produced through it from then on. */
export function setMessageTranslator(fn: MessageTranslator): void {
  translator = fn;
}

/** Installs how a value named `day` is written. */
export function setDayFormatter(fn: DayFormatter): void {
  dayFormatter = fn;
}

const IsoDay = /^\d{4}-\d{2}-\d{2}$/;

function translate(key: string, values: MessageValues = {}): string {
  return translator(key, values) ?? key;
}

/**
 * A failure raised by the page itself: a message key and values. Its `message` is
 * written anew every time it is read, so a failure kept on screen follows a change of
 * the interface language.
 */
export class LocalizedError extends Error {
  readonly key: string;
  readonly values: MessageValues;

  constructor(key: string, values: MessageValues = {}) {
    super(key);
    this.name = "LocalizedError";
    this.key = key;
    this.values = values;
    // The message is a getter so that it is always in the language of the moment.
    Object.defineProperty(this, "message", {
      get: () => translate(this.key, this.values),
      configurable: true,
      enumerable: false,
    });
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** The text of a `LocalizedMessage` (labels translated, values inserted), or plain text unchanged. */
export function messageText(message: LocalizedMessage | string): string {
  if (typeof message === "string") return message;
  const values: MessageValues = {};
  for (const [name, labelKey] of Object.entries(message.labels ?? {})) values[name] = translate(labelKey);
  for (const [name, value] of Object.entries(message.values ?? {})) {
    values[name] = name === "day" && typeof value === "string" && IsoDay.test(value) ? dayFormatter(value) : value;
  }
  if (message.details !== undefined && message.details !== null) values.detail = errorMessage(message.details);
  return translate(message.key, values);
}

/** One line of text for any failure value, in the interface language. */
export function errorMessage(failure: unknown): string {
  if (isObject(failure) && typeof failure.key === "string" && !(failure instanceof LocalizedError)) {
    return messageText(failure as unknown as LocalizedMessage);
  }
  if (isObject(failure) && typeof failure.code === "string") {
    switch (failure.code) {
      case "Localized":
        if (isObject(failure.message)) return messageText(failure.message as unknown as LocalizedMessage);
        break;
      case "OtherWindow":
        return translate("ui.errorOtherWindow");
      case "Conflict":
        return translate("ui.diskConflict");
      case "Revision":
        return translate("ui.revisionConflict");
    }
  }
  if (isObject(failure) && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
    if (isObject(message) && typeof message.key === "string") return messageText(message as unknown as LocalizedMessage);
  }
  if (typeof failure === "string") return failure;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
