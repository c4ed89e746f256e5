import { expect, it, vi } from "vitest";
import type { Command } from "./command";
import { editorShortcut } from "./editorShortcut";

const cmd = (id: string, accelerator: string, extra: Partial<Command> = {}): Command => ({
  id, label: id, group: "format", accelerator, handledByEditor: true, run: vi.fn(), ...extra,
});

it("runs the bound format command from the full list, never a fixed or disabled one", () => {
  const cheap = [cmd("format.strong", "mod+b", { fixedKey: true }), cmd("format.highlight", "mod+shift+h")];
  const highlight = cmd("format.highlight", "mod+shift+h");
  const full = vi.fn(() => [highlight]);
  const press = (key: string, code: string, shiftKey: boolean) => ({
    key, code, ctrlKey: true, metaKey: false, altKey: false, shiftKey, preventDefault: vi.fn(),
  });
  expect(editorShortcut(press("b", "KeyB", false), cheap, full, false)).toBe(false);
  expect(full).not.toHaveBeenCalled();
  const event = press("H", "KeyH", true);
  expect(editorShortcut(event, cheap, full, false)).toBe(true);
  expect(highlight.run).toHaveBeenCalled();
  expect(event.preventDefault).toHaveBeenCalled();
  expect(editorShortcut(press("H", "KeyH", true), cheap, () => [{ ...highlight, disabled: true }], false)).toBe(false);
  expect(editorShortcut({ ...press("h", "KeyH", false), ctrlKey: false }, cheap, full, false)).toBe(false);
});
