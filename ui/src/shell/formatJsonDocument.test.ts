import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { LocalizedError } from "../services/errors";
import { sourcePort } from "../editor/sourcePort";
import { formatJsonDocument } from "./formatJsonDocument";

const views: EditorView[] = [];
afterEach(() => views.splice(0).forEach((view) => view.destroy()));

function source(text: string) {
  const view = new EditorView({ state: EditorState.create({ doc: text }), parent: document.body });
  views.push(view);
  let changes = 0;
  const port = sourcePort(view);
  const dispatch = view.dispatch.bind(view);
  view.dispatch = ((...specs: Parameters<EditorView["dispatch"]>) => {
    changes++;
    dispatch(...specs);
  }) as EditorView["dispatch"];
  return { view, port, changes: () => changes };
}

describe("Format JSON on a whole document", () => {
  it.each([
    ["a one-line array ending with a line break keeps one", '[1, {"a": true}]\n', '[\n  1,\n  {\n    "a": true\n  }\n]\n'],
    ["several line breaks at the end become one", "[]\n\n\n", "[]\n"],
    ["a text without a final line break gets none", '{"k":1}', '{\n  "k": 1\n}'],
  ])("re-indents: %s", async (_, text, formatted) => {
    const { view, port } = source(text);
    await formatJsonDocument(port);
    expect(view.state.doc.toString()).toBe(formatted);
  });

  it("makes no edit when the text is already formatted", async () => {
    const { port, changes } = source('{\n  "a": [\n    1\n  ]\n}\n');
    await formatJsonDocument(port);
    expect(changes()).toBe(0);
  });

  it("refuses invalid JSON with its line and column and leaves the text as it was", async () => {
    const text = '{\n  "a": 1,\n}\n';
    const { view, port, changes } = source(text);
    const refusal = await formatJsonDocument(port).catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(LocalizedError);
    expect(refusal).toMatchObject({ key: "ui.jsonInvalid", values: { line: 3, column: 1 } });
    expect([view.state.doc.toString(), changes()]).toEqual([text, 0]);
  });
});
