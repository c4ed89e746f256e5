import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { addCatalog, changeLanguage } from "../i18n/catalog";
import type { UpdateState } from "../updates/updates";
import { UpdateEntry } from "./StatusBar";
import { pageRoot, removeRoot } from "../../test/mount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
addCatalog("en", { "ui.updateTo": "Update to {{version}}" });
beforeAll(() => changeLanguage("en"));

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
});

const base: UpdateState = { phase: "idle", dismissed: false, manual: false, running: "0.5.1", latest: false, asked: 0 };

describe("the status bar's update entry", () => {
  it.each([
    ["nothing on offer", base, null, null],
    ["an offer, also when its banner was put aside", { ...base, phase: "available", version: "0.6.0", dismissed: true }, "↑ 0.6.0", "Update to 0.6.0"],
    ["a download of known size", { ...base, phase: "downloading", version: "0.6.0", progress: { downloaded: 512, total: 1024 } }, "↑ 50%", null],
    ["a download of unknown size", { ...base, phase: "downloading", version: "0.6.0", progress: { downloaded: 512 } }, "↑ …", null],
    ["a downloaded package", { ...base, phase: "installing", version: "0.6.0", path: "/d/k.deb" }, "↑ …", null],
    ["a failure", { ...base, phase: "failed", error: "x" }, null, null],
  ] as const)("%s", (_name, state, text, label) => {
    act(() => root.render(<UpdateEntry update={state as UpdateState} />));
    const entry = host.querySelector(".update-entry");
    expect(entry?.textContent ?? null).toBe(text);
    if (label) expect(entry?.getAttribute("aria-label")).toBe(label);
  });
});
