import { afterEach, describe, expect, it } from "vitest";
import { LocalizedError, errorMessage, messageText, setDayFormatter, setMessageTranslator } from "./errors";

const english: Record<string, string> = {
  "ui.errorOtherWindow": "This file is already open in another window.",
  "ui.diskConflict": "The file changed on disk. Reload or save as to avoid overwriting external edits.",
  "ui.revisionConflict": "Document versions differ. Your edits are safe in the editor; keep it open.",
  "backend.readFailed": "Could not {operation} {path}: {detail}",
  "ui.move": "move",
  "backend.saved": "Saved on {day}",
};

function useCatalog(catalog: Record<string, string>) {
  setMessageTranslator((key, values) => {
    const text = catalog[key];
    return text === undefined ? undefined : text.replace(/\{(\w+)\}/g, (_, name) => String(values[name] ?? `{${name}}`));
  });
}

afterEach(() => {
  setMessageTranslator(() => undefined);
  setDayFormatter((day) => day);
});

describe("errorMessage", () => {
  it("turns each engine error code into its line", () => {
    useCatalog(english);
    expect(errorMessage({ code: "Conflict" })).toBe(english["ui.diskConflict"]);
    expect(errorMessage({ code: "Revision" })).toBe(english["ui.revisionConflict"]);
    expect(errorMessage({ code: "OtherWindow", message: "window-42" })).toBe(english["ui.errorOtherWindow"]);
    for (const code of ["Io", "Invalid", "Database"]) expect(errorMessage({ code, message: "disk full" })).toBe("disk full");
    expect(errorMessage("invalid args `request` for command `request`: missing field `type`")).toBe(
      "invalid args `request` for command `request`: missing field `type`",
    );
    expect(errorMessage(42)).toBe("42");
    expect(errorMessage(new Error("plain"))).toBe("plain");
  });

  it("writes localized messages with labels, values and nested details", () => {
    useCatalog(english);
    const failure = {
      code: "Localized",
      message: {
        key: "backend.readFailed",
        values: { path: "/a.md" },
        labels: { operation: "ui.move" },
        details: { code: "Io", message: "No such file or directory (os error 2)" },
      },
    };
    expect(errorMessage(failure)).toBe("Could not move /a.md: No such file or directory (os error 2)");
    // A value wins over a label of the same name; a label whose key is missing shows its key.
    expect(messageText({ key: "backend.readFailed", values: { operation: "copy" }, labels: { operation: "ui.move", path: "ui.nope" } })).toBe(
      "Could not copy ui.nope: {detail}",
    );
  });

  it("shows the key itself when the catalog does not know it", () => {
    expect(errorMessage({ code: "Localized", message: { key: "backend.unknownKey" } })).toBe("backend.unknownKey");
    expect(messageText({ key: "ui.missing", values: { a: 1 } })).toBe("ui.missing");
  });

  it("writes a day value the language's way and leaves other forms alone", () => {
    useCatalog(english);
    setDayFormatter((day) => `«${day.split("-").reverse().join(".")}»`);
    expect(messageText({ key: "backend.saved", values: { day: "2026-03-04" } })).toBe("Saved on «04.03.2026»");
    expect(messageText({ key: "backend.saved", values: { day: "yesterday" } })).toBe("Saved on yesterday");
  });
});

describe("LocalizedError", () => {
  it("reads in the language of the moment", () => {
    const error = new LocalizedError("ui.clipboardUnavailable");
    expect(error.name).toBe("LocalizedError");
    expect(error.message).toBe("ui.clipboardUnavailable");
    useCatalog({ "ui.clipboardUnavailable": "Couldn't read the clipboard. Try pasting again." });
    expect(errorMessage(error)).toBe("Couldn't read the clipboard. Try pasting again.");
    useCatalog({ "ui.clipboardUnavailable": "クリップボードを読み取れませんでした。" });
    expect(error.message).toBe("クリップボードを読み取れませんでした。");
  });
});
