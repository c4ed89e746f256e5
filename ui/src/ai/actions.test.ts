import { describe, expect, it } from "vitest";
import {
  arrangeBar, barActions, barHasRoom, builtinActions, changeAction, createAction, deleteAction, isEdited, moreActions, moveId,
  newActionId, resolveActions, restoreAction, type StoredAiAction,
} from "./actions";
import { aiReady, type AiSettings } from "./ready";

const ids = (list: readonly { id: string }[]) => list.map((a) => a.id);
const SHIPPED = ["translate", "explain", "rewrite", "proofread", "polish", "shorten", "summarize", "ask"];

describe("the action list", () => {
  it("resolves an empty stored list to the eight built-ins with the first four on the bar", () => {
    const all = resolveActions([]);
    expect(ids(all)).toEqual(SHIPPED);
    expect(ids(all.filter((a) => a.showInBar))).toEqual(SHIPPED.slice(0, 4));
  });

  it.each<[string, StoredAiAction[], (list: ReturnType<typeof resolveActions>) => unknown, unknown]>([
    ["a stored output never changes a built-in's", [{ id: "rewrite", builtin: true, output: "show" }], (l) => l.find((a) => a.id === "rewrite")!.output, "replace"],
    ["an own action without order is left out", [{ id: "custom-aaaaaaaa", builtin: false, name: "X", prompt: "p", output: "show" }], (l) => l.length, 8],
    ["an unknown built-in id is ignored", [{ id: "nonsense", builtin: true, name: "N" }], (l) => ids(l), SHIPPED],
    ["equal orders keep built-ins first", [{ id: "custom-bbbbbbbb", builtin: false, name: "B", prompt: "p", output: "show", order: 1 }], (l) => ids(l).slice(0, 2), ["translate", "custom-bbbbbbbb"]],
  ])("%s", (_, stored, read, expected) => {
    expect(read(resolveActions(stored))).toEqual(expected);
  });

  it("drops a built-in's record once its prompt is changed back by hand", () => {
    const edited = changeAction([], "polish", { prompt: "Other" });
    expect(edited).toEqual([{ id: "polish", builtin: true, prompt: "Other" }]);
    expect(isEdited(edited, "polish")).toBe(true);
    expect(changeAction(edited, "polish", { prompt: builtinActions[4]!.prompt })).toEqual([]);
  });

  it("restores a renamed built-in moved off the bar without putting it back on", () => {
    let stored = changeAction([], "explain", { name: "Mine", showInBar: false, order: 9 });
    stored = restoreAction(stored, "explain");
    expect(stored).toEqual([{ id: "explain", builtin: true, showInBar: false, order: 9 }]);
    const explain = resolveActions(stored).find((a) => a.id === "explain")!;
    expect([explain.name, explain.showInBar, ids(resolveActions(stored)).at(-1)]).toEqual(["ui.aiAction.explain", false, "explain"]);
    expect(isEdited(stored, "explain")).toBe(false);
  });

  it("splits the marked actions between the bar and More by the limit", () => {
    let stored: StoredAiAction[] = [];
    for (const id of ["translate", "explain", "rewrite", "proofread", "summarize"]) stored = changeAction(stored, id, { showInBar: true });
    const all = resolveActions(stored);
    expect(ids(barActions(all, 4))).toEqual(["translate", "explain", "rewrite", "proofread"]);
    expect(ids(moreActions(all, 4))).toEqual(["polish", "shorten", "summarize", "ask"]);
    expect(ids(barActions(all, 5))).toContain("summarize");
    expect(barHasRoom(all)).toBe(true);
    const eight = resolveActions(SHIPPED.reduce((s, id) => changeAction(s, id, { showInBar: true }), [] as StoredAiAction[]));
    expect(barHasRoom(eight)).toBe(false);
  });

  it("arranges the bar as explain, translate with every other action after and unmarked", () => {
    const stored = arrangeBar([], resolveActions([]), ["explain", "translate", "missing"]);
    const all = resolveActions(stored);
    expect(ids(all)).toEqual(["explain", "translate", "rewrite", "proofread", "polish", "shorten", "summarize", "ask"]);
    expect(all.map((a) => a.showInBar)).toEqual([true, true, false, false, false, false, false, false]);
    expect(all.map((a) => a.order)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    // Removing explain from the bar leaves translate alone on it.
    const removed = resolveActions(arrangeBar(stored, all, ["translate"]));
    expect(ids(removed.filter((a) => a.showInBar))).toEqual(["translate"]);
  });

  it.each([
    [["a", "b", "c"], "c", 99, ["a", "b", "c"]],
    [["a", "b", "c"], "c", 0, ["c", "a", "b"]],
    [["a", "b", "c"], "a", -5, ["a", "b", "c"]],
    [["a", "b"], "x", 0, ["a", "b"]],
  ])("moveId(%j, %s, %i)", (list, id, to, expected) => {
    expect(moveId(list, id, to)).toEqual(expected);
  });

  it("creates and deletes the writer's own actions, never a built-in", () => {
    const id = newActionId(() => 0.999);
    expect(id).toBe("custom-zzzzzzzz");
    const stored = createAction([], resolveActions([]), { name: "  Mine  ", icon: "sparkle", prompt: "Do {instruction}", output: "show", showInBar: false }, id);
    expect(stored).toEqual([{ id, builtin: false, name: "Mine", icon: "sparkle", prompt: "Do {instruction}", output: "show", showInBar: false, order: 9 }]);
    expect(ids(resolveActions(stored)).at(-1)).toBe(id);
    const withBuiltin = [...stored, { id: "polish", builtin: true, prompt: "x" }];
    expect(deleteAction(withBuiltin, id)).toEqual([{ id: "polish", builtin: true, prompt: "x" }]);
    expect(deleteAction(withBuiltin, "polish")).toEqual(withBuiltin);
  });
});

describe("aiReady", () => {
  const base: AiSettings = { enabled: true, provider: "openai", model: "m", customBaseUrl: "", showAuthorship: true, barLimit: 4, hasKey: { openai: true }, actions: [],
    proxy: { mode: "system", scheme: "http", host: "", port: 0, username: "" }, hasProxyPassword: false };
  it.each<[string, Partial<AiSettings>, { model?: { provider: string; model: string } } | null, boolean]>([
    ["ready with a stored key", {}, null, true],
    ["off in the settings", { enabled: false }, null, false],
    ["a blank model", { model: "  " }, null, false],
    ["no key for the provider", { hasKey: {} }, null, false],
    ["an action's own custom model without a base URL", {}, { model: { provider: "custom", model: "x" } }, false],
    ["an action's own custom model with a base URL", { customBaseUrl: "http://127.0.0.1:1/v1", hasKey: {} }, { model: { provider: "custom", model: "x" } }, true],
  ])("%s", (_, settings, action, expected) => {
    expect(aiReady({ ...base, ...settings }, action)).toBe(expected);
  });
});
