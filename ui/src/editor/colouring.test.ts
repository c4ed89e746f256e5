import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";
import { createSourceView, type SourceView } from "./sourceView";
import { colouringFor } from "./colouring";

let mounted: SourceView[] = [];
afterEach(() => {
  for (const m of mounted) m.destroy();
  mounted = [];
});

function mount(text: string): EditorView {
  const parent = document.createElement("div");
  document.body.append(parent);
  const source = createSourceView({
    parent, text, kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
    readOnly: false, wrap: true, lang: "en", mac: false, onChanges: () => {},
  });
  mounted.push(source);
  return source.view;
}

/** The innermost node at the first character of `part`, nested languages entered. */
function nodeAt(view: EditorView, part: string): string {
  const at = view.state.doc.toString().indexOf(part);
  return syntaxTree(view.state).resolveInner(at, 1).name;
}

/** What the view's own input handlers make of typing `text` at the caret, as a keystroke would. */
function type(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const insert = () => view.state.update({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length) });
  const handled = view.state.facet(EditorView.inputHandler).some((handler) => handler(view, from, to, text, insert));
  if (!handled) view.dispatch(insert());
}

describe("Markdown colouring with languages nested on demand", () => {
  const text = [
    "# Title",
    "",
    '<div class="note">',
    "<style>p { color: red }</style>",
    "</div>",
    "",
    "```js",
    "const a = 1;",
    "```",
    "",
  ].join("\n");

  it("colours the Markdown at once and its HTML, CSS and code once they have loaded", async () => {
    const view = mount(text);
    expect(nodeAt(view, "# Title")).toBe("HeaderMark");
    // HTML's tags and attributes, the CSS inside its style element and the fenced JavaScript.
    const nested = { div: "TagName", '"note"': "AttributeValue", color: "PropertyName", a: "VariableDefinition" };
    await vi.waitFor(() => {
      expect(Object.fromEntries(Object.keys(nested).map((part) => [part, nodeAt(view, part === "a" ? "a = 1" : part)]))).toEqual(nested);
    }, { timeout: 10_000 });
  });

  it("keeps the Markdown keys and, once HTML has loaded, closes a tag typed inside an HTML block", async () => {
    const view = mount("- one");
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe("- one\n- ");
    await colouringFor({ kind: "markdown", bytes: 5, name: "a.md", longLines: false }).later;
    const block = mount("<div>\n");
    await vi.waitFor(() => expect(nodeAt(block, "div")).toBe("TagName"));
    block.dispatch({ selection: EditorSelection.cursor(block.state.doc.length) });
    for (const ch of "<b>") type(block, ch);
    expect(block.state.doc.toString()).toBe("<div>\n<b></b>");
  });
});
