import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { mount } from "../../test/mount";

const request = vi.fn();
vi.mock("../services/bridge", async (original) => ({
  ...(await original<typeof import("../services/bridge")>()),
  request: (...args: unknown[]) => request(...args),
}));

import { changeLanguage } from "../i18n/catalog";
import { languages } from "../i18n/languages";
import { defaultSettings } from "../services/settings";
import { DEFAULT_APP_INTERVAL, shouldAskDefaultApp, useDefaultAppClaim, useDefaultAppOffer, type DefaultAppClaim, type DefaultAppOffer } from "./defaultApp";
import { QuickSettings, showsQuickSettings } from "./QuickSettings";
import { loadSample, sampleLanguage, sampleOf, sampleTitle } from "./samples";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeAll(() => changeLanguage("en"));
afterEach(() => {
  request.mockReset();
  document.body.replaceChildren();
});

describe("the sample", () => {
  it.each([
    ["zh-Hant-HK", "zh-TW"],
    ["zh-HK", "zh-TW"],
    ["zh-Hans-TW", "zh-CN"],
    ["zh", "zh-CN"],
    ["zh-TW", "zh-TW"],
    ["in", "id"],
    ["pt-PT", "pt-BR"],
    ["pt", "pt-BR"],
    ["de-AT", "de"],
    ["ms", "ms"],
    ["nl", "en"],
    ["", "en"],
  ])("%j reads the %s sample", (tag, sample) => {
    expect(sampleLanguage(tag)).toBe(sample);
  });

  it.each([
    ["# Title\r\n\r\nText\r\n", "# Title\n\nText\n", "Title"],
    ["#  Spaced  \rText\r", "#  Spaced  \nText\n", "Spaced"],
    ["Intro\n## Not this\n#\tThis one\n# Later\n", "Intro\n## Not this\n#\tThis one\n# Later\n", "This one"],
    ["#NoSpace\nNo heading\n", "#NoSpace\nNo heading\n", ""],
  ])("%j starts out as %j titled %j", (raw, text, title) => {
    expect(sampleOf(raw)).toEqual({ text, title });
    expect(sampleTitle(raw)).toBe(title);
  });

  it("loads every interface language's own letter with LF line ends, titled by its first heading", async () => {
    const titles = new Set<string>();
    for (const { code } of languages) {
      const sample = await loadSample(code);
      expect(sample.text).not.toMatch(/\r/);
      expect(sample.title).not.toBe("");
      expect(sample.text.split("\n")[0]).toBe(`# ${sample.title}`);
      titles.add(sample.title);
    }
    expect(titles.size).toBe(languages.length);
    expect(await loadSample("xx")).toEqual(await loadSample("en"));
  });
});

describe("the quick settings card", () => {
  it.each([
    [null, "a", "writing", false],
    ["a", "a", "writing", true],
    ["a", "b", "writing", false],
    ["a", "a", "source", false],
    ["a", "a", "split", false],
    ["a", null, null, false],
  ] as const)("owner %j, tab in front %j, view shown %j: drawn %s", (owner, front, shown, drawn) => {
    expect(showsQuickSettings(owner, front, shown)).toBe(drawn);
  });

  it("closes on Escape in front of the editor, but not while a dialog is open, nor while composing", () => {
    const onClose = vi.fn();
    const editor = document.createElement("div");
    const editorKeys = vi.fn();
    editor.addEventListener("keydown", editorKeys);
    document.body.append(editor);
    const { host, unmount } = mount(<QuickSettings settings={{ ...defaultSettings }} themes={[]} onChange={vi.fn()} onClose={onClose} />);
    const escape = (init: KeyboardEventInit = {}) => editor.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true, ...init }));
    escape({ isComposing: true });
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog);
    escape();
    expect(onClose).not.toHaveBeenCalled();
    dialog.remove();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(editorKeys).toHaveBeenCalledTimes(2);
    expect(host.querySelector(".quick-settings")!.getAttribute("aria-labelledby")).toBeTruthy();
    unmount();
  });
});

describe("the default-application offer", () => {
  const now = 1_800_000_000;
  const day = 86400;
  it.each([
    ["never offered", 0, true, false, true],
    ["offered six days ago", now - 6 * day, true, false, false],
    ["offered seven days ago", now - DEFAULT_APP_INTERVAL, true, false, true],
    ["a stamp a day in the future", now + day, true, false, true],
    ["the check off", 0, false, false, false],
    ["the check off, a future stamp", now + day, false, false, false],
    ["already the default", now + day, true, true, false],
  ])("%s: asked %s", (_, askedAt, promptOn, isDefault, asked) => {
    expect(shouldAskDefaultApp(now, askedAt as number, promptOn as boolean, isDefault as boolean)).toBe(asked);
  });

  function Probe({ out, setStatus, report }: { out: { current: DefaultAppClaim | null }; setStatus: () => void; report: (e: unknown) => void }) {
    out.current = useDefaultAppClaim(setStatus, report);
    return null;
  }

  it.each([
    ["taken", { supported: true, isDefault: true, textDefault: false, refused: false }, true, 0],
    ["refused by the system", { supported: true, isDefault: false, textDefault: false, refused: true }, false, 1],
  ])("a claim %s answers %s and reports %i failures; a second claim while one runs answers false at once", async (_, reply, taken, failures) => {
    let answer: (value: unknown) => void = () => undefined;
    request.mockImplementation(() => new Promise((done) => (answer = done)));
    const out: { current: DefaultAppClaim | null } = { current: null };
    const setStatus = vi.fn();
    const report = vi.fn();
    const { unmount } = mount(<Probe out={out} setStatus={setStatus} report={report} />);
    let first: Promise<boolean> = Promise.resolve(false);
    act(() => void (first = out.current!.claim("markdown")));
    expect(out.current!.pending).toBe("markdown");
    expect(await out.current!.claim("text")).toBe(false);
    await act(async () => answer(reply));
    expect(await first).toBe(taken);
    expect(request.mock.calls.map(([r]) => r.type)).toEqual(["setDefaultApp"]);
    expect(setStatus).toHaveBeenCalledWith(reply);
    expect(report).toHaveBeenCalledTimes(failures);
    if (failures) expect(report.mock.calls[0]![0]).toMatchObject({ key: "ui.defaultAppFailed" });
    expect(out.current!.pending).toBeNull();
    unmount();
  });

  function OfferProbe({ out, configure, askedAt }: { out: { current: DefaultAppOffer | null }; configure: (patch: object) => void; askedAt: number }) {
    out.current = useDefaultAppOffer({ ready: true, settings: { promptDefaultApp: true, defaultAppAskedAt: askedAt }, configure, report: vi.fn(), now: () => now });
    return null;
  }

  it.each([
    ["due", { supported: true, isDefault: false, textDefault: false, refused: false }, 0, true],
    ["offered yesterday", { supported: true, isDefault: false, textDefault: false, refused: false }, now - day, false],
    ["unsupported", { supported: false, isDefault: false, textDefault: false, refused: false }, 0, false],
    ["failed", null, 0, false],
  ])("an offer that is %s: shown %s, and counted as made as soon as it shows", async (_, status, askedAt, shown) => {
    request.mockImplementation(async () => (status ? status : Promise.reject(new Error("no desktop"))));
    const out: { current: DefaultAppOffer | null } = { current: null };
    const configure = vi.fn();
    const { unmount } = mount(<OfferProbe out={out} configure={configure} askedAt={askedAt} />);
    await act(async () => undefined);
    expect(!!out.current!.notice).toBe(shown);
    expect(out.current!.status).toEqual(status);
    if (!shown) {
      expect(configure).not.toHaveBeenCalled();
      unmount();
      return;
    }
    expect(configure).toHaveBeenCalledWith({ defaultAppAskedAt: now });
    expect(out.current!.notice!.text).toBe("Kavelu isn’t the default app for Markdown files.");
    expect(out.current!.notice!.actions!.map((a) => a.label)).toEqual(["Make Kavelu the default app", "Not now", "Don’t ask again"]);
    act(() => out.current!.notice!.actions![2]!.run());
    expect(configure).toHaveBeenLastCalledWith({ promptDefaultApp: false });
    expect(out.current!.notice).toBeNull();
    unmount();
  });
});
