import { describe, expect, it } from "vitest";
import type { NodeSpec, MarkSpec } from "@milkdown/kit/prose/model";
import { headlessSchema } from "./pieceSchema";
import { testContext } from "./testContext";

/** A spec as data: its functions by their source, so a spec that differs in any rule or step shows. */
function specOf(spec: NodeSpec | MarkSpec): string {
  return JSON.stringify(spec, (_key, value) => (typeof value === "function" ? String(value) : value));
}

describe("the headless schema", () => {
  it("has the editor's nodes and marks, in its order, with the same specs", async () => {
    const editor = (await testContext()).schema;
    const headless = headlessSchema();
    expect(Object.keys(headless.nodes)).toEqual(Object.keys(editor.nodes));
    expect(Object.keys(headless.marks)).toEqual(Object.keys(editor.marks));
    for (const name of Object.keys(editor.nodes)) expect(specOf(headless.nodes[name]!.spec), name).toBe(specOf(editor.nodes[name]!.spec));
    for (const name of Object.keys(editor.marks)) expect(specOf(headless.marks[name]!.spec), name).toBe(specOf(editor.marks[name]!.spec));
    expect(headless.topNodeType.name).toBe(editor.topNodeType.name);
  });
});
