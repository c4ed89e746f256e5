import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, select } from "../testWriting";
import { NodeSelection } from "@milkdown/kit/prose/state";
import { t } from "../../../i18n/translate";
import { revealLabel } from "../../../services/bridge";
import { ImageDialog } from "./ImageDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  closeWriting();
  vi.unstubAllGlobals();
});

it("puts several pictures chosen in the desktop's open dialog in paragraphs of their own after the current block and closes", async () => {
  const fake = new FakeEngine();
  fake.extra.assetImport = (req) => {
    const name = String((req.input as { path: string }).path).replace(/^.*\/|\.png$/g, "");
    return { src: `assets/${name}.png`, name };
  };
  engine.current = fake;
  const asked: unknown[] = [];
  vi.stubGlobal("__KAVELU__", {
    shell: async (name: string, args: { multiple: boolean }) => {
      asked.push([name, args.multiple]);
      return ["/p/a.png", "/p/b.png", "/p/c.png"];
    },
  });
  const view = await openWriting(fake, "First\n\nLast\n");
  select(view, after(view, "Fi"));
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const closed = vi.fn();
  await act(async () => root.render(<ImageDialog view={view.view} documentId={view.session.info.id} onClose={closed} />));
  const choose = [...document.querySelectorAll(".image-dialog button")].find((button) => button.textContent === t("ui.chooseImage")) as HTMLButtonElement;
  await act(async () => choose.click());
  await vi.waitFor(() => expect(closed).toHaveBeenCalled());
  expect(asked).toEqual([["dialog.open", true]]);
  expect(markdown(view)).toBe("First\n\n![a](assets/a.png)\n\n![b](assets/b.png)\n\n![c](assets/c.png)\n\nLast\n");
  act(() => root.unmount());
  host.remove();
});

it("names the reveal button with the platform's words when editing a picture", async () => {
  const fake = new FakeEngine();
  fake.extra.image = () => "data:image/png;base64,iVBORw0KGgo=";
  engine.current = fake;
  const view = await openWriting(fake, "![dot](pictures/dot.png)\n");
  view.view.dispatch(view.view.state.tr.setSelection(NodeSelection.create(view.view.state.doc, 1)));
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<ImageDialog view={view.view} documentId={view.session.info.id} onClose={() => {}} />));
  const labels = [...document.querySelectorAll(".image-dialog .dialog-buttons button")].map((button) => button.textContent);
  expect(labels).toEqual([t("ui.cancel"), t(revealLabel()), t("ui.update")]);
  expect(t(revealLabel())).not.toBe(revealLabel());
  act(() => root.unmount());
  host.remove();
});
