import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorState as SourceState } from "@codemirror/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { DocumentSession } from "../../session/documentSession";
import { t } from "../../i18n/translate";
import { WritingController } from "./controller";
import { drawnHeight, keepHeight, registerRenderer, SETTLE, type Renderer } from "./rendered";

let controller: WritingController | null = null;
let unregister = () => {};
afterEach(() => {
  controller?.destroy();
  controller = null;
  unregister();
});

async function open(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  fake.file("/w/a.md", text);
  const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "writing");
  session.state = SourceState.create({ doc: text });
  controller = await WritingController.create(session, () => {});
  session.projection = controller;
  document.body.append(controller.root);
  return controller;
}

describe("blocks drawn from their source", () => {
  it("loads the engine once, draws, and keeps the last picture dimmed with the one-line reason when drawing fails", async () => {
    let loaded = false;
    const renderer: Renderer = {
      name: "math",
      load: vi.fn(async () => {
        loaded = true;
      }),
      ready: () => loaded,
      blank: (source) => source.replace(/\$\$/g, "").trim() === "",
      render: (source) => {
        if (source.includes("bad")) throw new Error("Undefined control sequence\nat position 3");
        return `<span class="pic">${source.length}</span>`;
      },
      caret: () => 3,
      loading: "ui.rawMath",
      empty: "ui.rawMath",
    };
    unregister = registerRenderer(renderer);
    const view = await open("Text.\n\n$$\nx^2\n$$\n");
    const block = view.root.querySelector<HTMLElement>(".rendered-block")!;
    expect(block.dataset.kind).toBe("math");
    await vi.waitFor(() => expect(block.dataset.state).toBe("ready"));
    expect(block.querySelector(".rendered-output")!.innerHTML).toBe('<span class="pic">9</span>');
    const inside = view.doc.child(0).nodeSize + 4;
    view.view.dispatch(view.view.state.tr.insertText("bad", inside));
    await vi.waitFor(() => expect(block.dataset.state).toBe("error"), { timeout: SETTLE * 20 });
    expect(block.querySelector(".rendered-note")!.textContent).toBe("Undefined control sequence");
    expect(block.querySelector(".rendered-output")!.innerHTML).toBe('<span class="pic">9</span>');
    expect(block.dataset.pictured).toBe("");
    expect(renderer.load).toHaveBeenCalledTimes(1);
  });

  it("remembers 256 drawn heights, the oldest going first", () => {
    for (let i = 0; i <= 256; i++) keepHeight("math", `s${i}`, i);
    expect(drawnHeight("math", "s0")).toBeUndefined();
    expect(drawnHeight("math", "s256")).toBe(256);
    keepHeight("math", "s1", 7);
    keepHeight("math", "new", 1);
    expect(drawnHeight("math", "s1")).toBe(7);
    expect(drawnHeight("math", "s2")).toBeUndefined();
  });

  it("shows a raw block without a renderer as its text under the kind's label", async () => {
    const view = await open("---\ntitle: x\n---\n\nText.\n");
    const box = view.root.querySelector<HTMLElement>(".raw-block")!;
    expect(box.dataset.kind).toBe("frontmatter");
    expect(box.querySelector(".raw-label")!.textContent).toBe(t("ui.rawFrontmatter"));
    expect(box.querySelector("pre")!.textContent).toBe("---\ntitle: x\n---");
  });

  it("leaves a drawn block with Escape and gives back a paragraph for Backspace in a blank one", async () => {
    unregister = registerRenderer({
      name: "math", load: async () => {}, ready: () => true, blank: (s) => s.replace(/\$\$/g, "").trim() === "",
      render: () => "<i>f</i>", caret: () => 2, loading: "ui.rawMath", empty: "ui.rawMath",
    });
    const view = await open("$$\nx\n$$\n\nAfter.\n");
    const press = (key: string) => view.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    view.view.dispatch(view.view.state.tr.setSelection(TextSelection.create(view.doc, 3)));
    press("Escape");
    expect(view.view.state.selection.$from.parent.textContent).toBe("After.");
    const blank = await open("$$\n$$\n\nAfter.\n");
    expect(blank.doc.child(0).type.name).toBe("raw_block");
    blank.view.dispatch(blank.view.state.tr.setSelection(TextSelection.create(blank.doc, 3)));
    blank.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true }));
    expect(blank.doc.child(0).type.name).toBe("paragraph");
    blank.destroy();
  });
});
