import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../i18n/translate";
import { pageRoot, removeRoot } from "../../test/mount";
import { Notices } from "./Notices";
import { NOTICE_TTL, persists, sortNotices, type Notice } from "./notices";
import { addCatalog } from "../i18n/catalog";

addCatalog("en", { "ui.moreNotices": "{{count}} more" });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const report = (id: string, text = id, tone: Notice["tone"] = "info"): Notice => ({ id, tone, text });

describe("persists", () => {
  it.each([
    ["a plain report", report("saved"), false],
    ["one with an action", { ...report("x"), actions: [{ label: "Undo", run: () => {} }] }, true],
    ["one with a progress of 0", { ...report("x"), progress: 0 }, true],
    ["a conflict", report("conflict:abc"), true],
    ["the file status", report("file-status"), true],
    ["the availability", report("availability"), true],
    ["an explicit persist off wins", { ...report("availability"), persist: false }, false],
  ])("%s", (_name, notice, expected) => {
    expect(persists(notice)).toBe(expected);
  });

  it("orders by tone and keeps the caller's order within one", () => {
    const list = [report("i1"), report("w", "w", "warning"), report("e", "e", "error"), report("i2")];
    expect(sortNotices(list, new Set()).map((n) => n.id)).toEqual(["e", "w", "i1", "i2"]);
    expect(sortNotices(list, new Set(["e\ne"])).map((n) => n.id)).toEqual(["w", "i1", "i2"]);
  });
});

describe("the notice slot", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    vi.useFakeTimers();
    ({ host, root } = pageRoot());
  });
  afterEach(() => {
    removeRoot(host, root);
    vi.useRealTimers();
  });
  const shown = () => host.querySelector(".notice-text")?.textContent ?? null;
  const render = (notices: Notice[]) => act(() => root.render(<Notices notices={notices} />));

  it("lets a report go after eight seconds, and holds it while the pointer rests on it", () => {
    render([report("saved", "Saved a copy")]);
    expect(shown()).toBe("Saved a copy");
    act(() => vi.advanceTimersByTime(3000));
    act(() => host.querySelector(".notice")!.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    act(() => vi.advanceTimersByTime(5000));
    expect(shown()).toBe("Saved a copy");
    act(() => host.querySelector(".notice")!.dispatchEvent(new PointerEvent("pointerout", { bubbles: true })));
    act(() => vi.advanceTimersByTime(NOTICE_TTL - 3000 - 1));
    expect(shown()).toBe("Saved a copy");
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toBeNull();
  });

  it("calls the owner's dismiss when a report with one times out", () => {
    const onDismiss = vi.fn();
    render([{ ...report("error", "Boom", "error"), onDismiss }]);
    act(() => vi.advanceTimersByTime(NOTICE_TTL));
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  it("names the close button after what it closes: an error, or any other notice", () => {
    const name = () => host.querySelector(".notice-dismiss")?.getAttribute("aria-label");
    render([{ ...report("err", "Boom", "error"), onDismiss: () => {} }]);
    expect(name()).toBe(t("ui.closeError"));
    render([{ ...report("info", "Copied"), onDismiss: () => {} }]);
    expect(name()).toBe(t("ui.closeNotice"));
    expect(t("ui.closeNotice")).not.toBe(t("ui.closeError"));
  });

  it("never times out a notice with an action", () => {
    render([{ ...report("history"), actions: [{ label: "Undo", run: () => {} }] }]);
    act(() => vi.advanceTimersByTime(NOTICE_TTL * 3));
    expect(shown()).toBe("history");
  });

  it("shows the error first and cycles through the others", () => {
    const persistent = (n: Notice) => ({ ...n, persist: true });
    render([persistent(report("info")), persistent(report("warn", "warn", "warning")), persistent(report("err", "err", "error"))]);
    const more = () => host.querySelector<HTMLButtonElement>(".notice-more")!;
    expect(shown()).toBe("err");
    expect(more().textContent).toContain("2");
    act(() => more().click());
    act(() => more().click());
    expect(shown()).toBe("info");
    act(() => more().click());
    expect(shown()).toBe("err");
  });

  // Each case: the notices present, the one the writer has in front, then the lists that follow.
  const standing = (id: string, tone: Notice["tone"] = "info"): Notice => ({ ...report(id, id, tone), persist: true });
  const offer = standing("offer");
  const restored = standing("restored");
  const changed = standing("changed", "warning");
  const failed = standing("failed", "error");
  it.each([
    ["a warning over the information in front", [offer, restored], "restored", [[offer, restored, changed]], "changed"],
    ["information over a warning in front", [changed], "changed", [[changed, standing("saved")]], "changed"],
    ["information over the information in front", [offer, restored], "restored", [[offer, restored, standing("saved")]], "restored"],
    ["a warning over an error in front", [failed], "failed", [[failed, changed]], "failed"],
    ["an error over a warning and information", [offer, changed], "offer", [[offer, changed, failed]], "failed"],
    ["an error and information into the emptied slot", [offer, restored], "restored", [[], [standing("saved"), failed]], "failed"],
  ])("on arrival: %s", (_name, before, front, later, expected) => {
    render(before);
    for (let i = 0; i < before.length && shown() !== front; i++) act(() => host.querySelector<HTMLButtonElement>(".notice-more")!.click());
    expect(shown()).toBe(front);
    for (const notices of later) render(notices);
    expect(shown()).toBe(expected);
  });

  it("brings a raised notice forward, also when raised before it exists", () => {
    const a = { ...report("a"), persist: true };
    const b = { ...report("b"), persist: true };
    act(() => root.render(<Notices notices={[a]} raise={[{ id: "b", count: 1 }]} />));
    expect(shown()).toBe("a");
    act(() => root.render(<Notices notices={[a, b]} raise={[{ id: "b", count: 1 }]} />));
    expect(shown()).toBe("b");
  });
});
