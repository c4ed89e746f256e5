import { t } from "../../i18n/translate";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { pageRoot, removeRoot } from "../../../test/mount";
import { builtinActions, resolveActions, type StoredAiAction } from "../../ai/actions";
import { changeLanguage } from "../../i18n/catalog";
import type { Request } from "../../services/bridge";
import { AI_SETTINGS_DEFAULTS, AiSettingsStore, useAiSettings, type AiSettingsApi } from "../../services/ai/settings";
import { AiBarGroup } from "./AiBar";
import { leftName, leftPrompt } from "./ActionEditor";
import { choiceOf, offeredProviders } from "./ModelField";
import { AiFeatureSettings } from "./AiFeatureSettings";
import { AiToolbarSettings, dragIndex, DRAG_SLOP } from "./AiToolbarSettings";
import { stepCell } from "./IconPicker";
import { placeBeside } from "./popover";
import { portNumber, ProxySettings } from "./ProxySettings";
import { ServicePage } from "./ServicePage";

beforeAll(() => changeLanguage("en"));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** An engine that stores what it is sent; a key holding a tab is refused as the real one refuses it. */
function fakeEngine(initial: Partial<typeof AI_SETTINGS_DEFAULTS> = {}) {
  const stored: Record<string, unknown> = { ...structuredClone(AI_SETTINGS_DEFAULTS), ...structuredClone(initial) };
  const sent: Request[] = [];
  const send = async <T,>(req: Request): Promise<T> => {
    sent.push(structuredClone(req));
    switch (req.type) {
      case "configureAi": {
        const key = req.key as string | null;
        if (typeof key === "string" && key.includes("\t")) throw { code: "Localized", message: { key: "backend.invalid", labels: { subject: "ui.apiKey" } } };
        Object.assign(stored, req.config);
        // The keyring's refusal keeps the settings, as the engine does.
        if (typeof key === "string" && key.startsWith("refused-")) {
          throw { code: "Localized", message: { key: "backend.keychainFailed", values: { status: "no keyring" } } };
        }
        if (typeof key === "string" && key.startsWith("unkept-")) throw { code: "Localized", message: { key: "backend.keychainUnavailable" } };
        if (typeof key === "string") stored.hasKey = { ...(stored.hasKey as object), [(req.config as { provider: string }).provider]: key !== "" };
        break;
      }
      case "aiProxyPassword":
        if ((req.password as string).includes("\t")) throw { code: "Localized", message: { key: "backend.invalid", labels: { subject: "ui.proxyPassword" } } };
        stored.hasProxyPassword = req.password !== "";
        break;
      case "configureAiActions":
        stored.actions = req.actions;
        break;
      case "aiCatalog":
      case "aiCatalogRefresh":
        return { version: 1, updated: "2026-12-01", providers: {} } as T;
      case "aiTestProxy":
        return { ok: true, millis: 42 } as T;
    }
    return structuredClone(stored) as T;
  };
  return { stored, sent, store: new AiSettingsStore(send) };
}

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
});
afterEach(() => {
  removeRoot(host, root);
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
};

async function mount(Page: (props: { api: AiSettingsApi }) => React.ReactNode, engine: ReturnType<typeof fakeEngine>) {
  await engine.store.refresh();
  engine.sent.length = 0;
  function Host() {
    const api = useAiSettings(false, engine.store);
    return <Page api={api} />;
  }
  await act(async () => root.render(<Host />));
  await settle();
}

const $ = <T extends Element = HTMLElement>(selector: string) => host.querySelector<T>(selector);
const buttonNamed = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text || b.getAttribute("aria-label") === text)!;

function typeInto(input: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const leave = async (element: HTMLElement) => {
  await act(async () => {
    element.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
  await settle();
};

describe("the service page", () => {
  it("keeps a refused key in its field, shows the engine's words and the stored settings", async () => {
    const engine = fakeEngine({ enabled: true, provider: "deepseek" });
    await mount(ServicePage, engine);
    const key = $<HTMLInputElement>("#ai-key")!;
    expect(key.placeholder).toBe("Paste the service’s API key");
    typeInto(key, "sk-\tbad");
    await leave(key);
    expect($("[role=alert]")!.textContent).toBe("Invalid value: API key");
    expect(key.value).toBe("sk-\tbad");
    typeInto(key, "sk-good");
    await leave(key);
    expect(key.value).toBe("");
    expect(key.placeholder).toBe("Saved in Keychain; leave blank to keep it");
    expect(host.innerHTML).not.toContain("sk-good");
    // Leaving the empty field changes nothing; Remove deletes the key.
    await leave(key);
    expect(engine.sent.filter((r) => r.type === "configureAi")).toHaveLength(2);
    await act(async () => buttonNamed("Remove saved key").click());
    await settle();
    expect(engine.sent.at(-1)).toMatchObject({ type: "configureAi", key: "" });
  });

  it("shows the keyring's refusal under the key field and still saves what follows", async () => {
    const engine = fakeEngine({ enabled: true, provider: "custom", customBaseUrl: "http://127.0.0.1:9/v1" });
    await mount(ServicePage, engine);
    const key = $<HTMLInputElement>("#ai-key")!;
    typeInto(key, "refused-key");
    await leave(key);
    const alert = key.closest(".ai-field")!.querySelector("[role=alert]")!;
    expect(alert.textContent).toBe("Keychain operation failed (no keyring). Save the key again in Settings.");
    expect(key.getAttribute("aria-describedby")).toBe(alert.id);
    expect(key.value).toBe("refused-key");
    expect(key.placeholder).toBe("Optional for local services");
    const model = [...host.querySelectorAll<HTMLInputElement>('input[type="text"]')].at(-1)!;
    typeInto(model, "local-model");
    await leave(model);
    expect(engine.stored.model).toBe("local-model");
    expect(host.querySelectorAll("[role=alert]")).toHaveLength(1);
  });

  it("says in words that no keyring answers and what to do, and tests no key but the one in the field", async () => {
    const engine = fakeEngine({ enabled: true, provider: "deepseek" });
    await mount(ServicePage, engine);
    const key = $<HTMLInputElement>("#ai-key")!;
    const said = `The system keychain is not available. The key was not saved. ${t("ui.keyringHint")}`;
    typeInto(key, "unkept-key");
    await leave(key);
    expect(key.closest(".ai-field")!.querySelector("[role=alert]")!.textContent).toBe(said);
    // The test tries the key the writer sees again, and asks the service nothing while it is not kept.
    engine.sent.length = 0;
    await act(async () => buttonNamed("Test").click());
    await settle();
    expect(engine.sent.map((r) => r.type)).not.toContain("aiTestKey");
    expect(engine.sent.filter((r) => r.type === "configureAi").map((r) => r.key)).toEqual(["unkept-key"]);
    expect(key.closest(".ai-field")!.querySelector("[role=alert]")!.textContent).toBe(said);
    expect($(".ai-test-failed")).toBeNull();
    expect(t("ui.keyringHint")).toMatch(/keyring/i);
  });

  it.each([
    ["http://192.168.1.20:8080/v1", true],
    ["http://127.0.0.5:8080/v1", false],
    ["https://192.168.1.20/v1", false],
    ["http://[::ffff:127.0.0.1]:8080/v1", true],
  ])("warns under the Base URL %s while a key is typed: %s", async (address, warned) => {
    const engine = fakeEngine({ enabled: true, provider: "custom" });
    await mount(ServicePage, engine);
    const base = $<HTMLInputElement>('[aria-label="AI Base URL"]')!;
    typeInto(base, address);
    expect($(".ai-warning")).toBeNull();
    typeInto($<HTMLInputElement>("#ai-key")!, "sk-typed");
    expect(!!$(".ai-warning[role=alert]")).toBe(warned);
  });

  it("offers the custom service's fields and hint only for it", async () => {
    const engine = fakeEngine({ enabled: true });
    await mount(ServicePage, engine);
    expect($('[aria-label="AI Base URL"]')).toBeNull();
    expect($("select")).not.toBeNull();
    await act(async () => $<HTMLInputElement>('input[value="custom"]')!.click());
    await settle();
    expect(engine.sent.at(-1)).toMatchObject({ type: "configureAi", config: { provider: "custom", model: "" } });
    expect($('[aria-label="AI Base URL"]')).not.toBeNull();
    expect(host.textContent).toContain("Kavelu appends /chat/completions");
    expect(buttonNamed("Update model list")).toBeUndefined();
  });
});

describe("the proxy page", () => {
  it.each([
    ["", 0],
    ["abc", 0],
    ["-5", 0],
    ["70000", 65535],
    ["8080.9", 8080],
    [" 3128 ", 3128],
  ])("reads the port %j as %d", (text, port) => {
    expect(portNumber(text)).toBe(port);
  });

  it("saves a host then tests with it, and never shows a stored password", async () => {
    const engine = fakeEngine({ hasProxyPassword: true, proxy: { mode: "custom", scheme: "http", host: "", port: 3128, username: "writer" } });
    await mount(ProxySettings, engine);
    const hostField = $<HTMLInputElement>('input[placeholder="127.0.0.1"]')!;
    typeInto(hostField, "proxy.lan");
    await leave(hostField);
    await act(async () => buttonNamed("Test proxy").click());
    await settle();
    expect(engine.sent.map((r) => r.type)).toEqual(["configureAi", "aiTestProxy"]);
    expect(host.querySelector("[role=status]")!.textContent).toBe("✓ Connected in 42 ms");
    const password = $<HTMLInputElement>("#ai-proxy-password")!;
    expect(password.value).toBe("");
    expect(password.placeholder).toBe("Saved in Keychain; leave blank to keep it");
    await leave(password);
    expect(engine.sent.some((r) => r.type === "aiProxyPassword")).toBe(false);
  });
});

describe("the secret fields", () => {
  const customProxy = { mode: "custom", scheme: "http", host: "", port: 3128, username: "" } as const;
  it.each([
    [
      "the API key",
      ServicePage,
      { enabled: true, provider: "deepseek" },
      "#ai-key",
      (r: Request) => (r.type === "configureAi" && typeof r.key === "string" ? r.key : undefined),
      "Remove saved key",
      { id: "ai-key", class: "ai-grow", type: "password", autocomplete: "off", spellcheck: "false", placeholder: "Saved in Keychain; leave blank to keep it" },
      "s-\tagain",
    ],
    [
      "the proxy password",
      ProxySettings,
      { proxy: customProxy },
      "#ai-proxy-password",
      (r: Request) => (r.type === "aiProxyPassword" ? (r.password as string) : undefined),
      "Remove saved password",
      { id: "ai-proxy-password", class: "ai-grow", type: "password", autocomplete: "off", placeholder: "Saved in Keychain; leave blank to keep it" },
      "",
    ],
  ] as const)("%s is saved when left, emptied once saved and never written into the page", async (_, Page, initial, selector, secretOf, remove, attributes, leftAfterRemove) => {
    const engine = fakeEngine(initial);
    await mount(Page, engine);
    const secrets = () => engine.sent.map(secretOf).filter((secret) => secret !== undefined);
    const field = () => $<HTMLInputElement>(selector)!;
    typeInto(field(), "s-\tbad");
    await leave(field());
    expect($("[role=alert]")).not.toBeNull();
    expect(field().value).toBe("s-\tbad");
    typeInto(field(), "s-good");
    await leave(field());
    expect(field().value).toBe("");
    expect(Object.fromEntries([...field().attributes].map((a) => [a.name, a.value]))).toEqual(attributes);
    expect(host.innerHTML).not.toContain("s-good");
    await leave(field());
    expect(secrets()).toEqual(["s-\tbad", "s-good"]);
    // A refused text still in the field when the stored secret is removed.
    typeInto(field(), "s-\tagain");
    await leave(field());
    await act(async () => buttonNamed(remove).click());
    await settle();
    expect(secrets()).toEqual(["s-\tbad", "s-good", "s-\tagain", ""]);
    expect(field().value).toBe(leftAfterRemove);
    expect(buttonNamed(remove)).toBeUndefined();
  });
});

describe("the assistant bar", () => {
  const marked = (count: number) => {
    const ids = builtinActions.map((a) => a.id).slice(0, count);
    return builtinActions.map((a, i) => ({ ...a, showInBar: ids.includes(a.id), order: i + 1 }));
  };
  it.each([
    ["the shipped bar", resolveActions([]), 4, ["translate", "explain", "rewrite", "proofread"], true],
    ["eight marked, count 8", marked(8), 8, builtinActions.map((a) => a.id), false],
    ["eight marked, count 6", marked(8), 6, builtinActions.map((a) => a.id).slice(0, 6), true],
    ["two marked", marked(2), 4, ["translate", "explain"], true],
  ])("%s", async (_, actions, limit, shown, more) => {
    await act(async () => root.render(<AiBarGroup actions={actions} limit={limit} run={() => undefined} />));
    expect([...host.querySelectorAll("[data-action]")].map((b) => (b as HTMLElement).dataset.action)).toEqual(shown);
    expect(!!$(".ai-more")).toBe(more);
  });

  it("closes More on a second press without opening it again, and runs a row", async () => {
    const ran: string[] = [];
    await act(async () => root.render(<AiBarGroup actions={resolveActions([])} limit={4} run={(a) => ran.push(a.id)} />));
    const more = $<HTMLButtonElement>(".ai-more")!;
    const press = async () => {
      await act(async () => {
        more.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
        more.click();
      });
    };
    await press();
    expect(document.querySelectorAll(".ai-more-row")).toHaveLength(4);
    await press();
    expect(document.querySelector(".ai-more-menu")).toBeNull();
    await press();
    await act(async () => document.querySelector<HTMLButtonElement>('.ai-more-row[data-action="summarize"]')!.click());
    expect(ran).toEqual(["summarize"]);
    expect(document.querySelector(".ai-more-menu")).toBeNull();
  });
});

describe("the toolbar page", () => {
  it("counts the dragged row's place from the middles of the others", () => {
    const rows = [
      { middle: 10, after: false },
      { middle: 30, after: false },
      { middle: 70, after: true },
      { middle: 90, after: true },
    ];
    expect(dragIndex(rows, 50)).toBe(2);
    expect(dragIndex(rows, 69)).toBe(3);
    expect(dragIndex(rows, 31)).toBe(1);
    expect(dragIndex(rows, 95)).toBe(4);
    expect(dragIndex(rows, 0)).toBe(0);
  });

  it("puts the divider at the bar count, moves with Alt+arrows and saves nothing for a press moved less than the slop", async () => {
    const six: StoredAiAction[] = ["polish", "shorten"].map((id) => ({ id, builtin: true, showInBar: true }));
    const engine = fakeEngine({ actions: six });
    await mount(AiToolbarSettings, engine);
    const rows = () => [...host.querySelectorAll(".ai-bar-list > li")].map((li) => (li as HTMLElement).dataset.id ?? "|");
    expect(rows()).toEqual(["translate", "explain", "rewrite", "proofread", "|", "polish", "shorten"]);

    const first = $<HTMLElement>('[data-id="translate"]')!;
    await act(async () => first.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", altKey: true, bubbles: true })));
    expect(engine.sent).toEqual([]);
    await act(async () => first.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", altKey: true, bubbles: true })));
    await settle();
    expect(rows().slice(0, 2)).toEqual(["explain", "translate"]);
    expect(document.activeElement).toBe($('[data-id="translate"]'));
    engine.sent.length = 0;

    const row = $<HTMLElement>('[data-id="rewrite"]')!;
    await act(async () => {
      row.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientY: 100, pointerId: 1 }));
      row.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientY: 100 + DRAG_SLOP - 1, pointerId: 1 }));
      row.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, clientY: 100 + DRAG_SLOP - 1, pointerId: 1 }));
    });
    await settle();
    expect(engine.sent).toEqual([]);

    await act(async () => buttonNamed("Remove Explain").click());
    await settle();
    const saved = resolveActions(engine.stored.actions as StoredAiAction[]);
    expect(saved.filter((a) => a.showInBar).map((a) => a.id)).toEqual(["translate", "rewrite", "proofread", "polish", "shorten"]);
    expect(saved.map((a) => a.id).slice(0, 6)).toEqual(["translate", "rewrite", "proofread", "polish", "shorten", "explain"]);
  });
});

describe("the features page", () => {
  const polish = resolveActions([]).find((a) => a.id === "polish")!;
  const own = { ...polish, id: "custom-a", builtin: false, name: "Mine", prompt: "Do it" };
  it.each([
    ["a built-in's emptied name goes back to the shipped one", polish, "  ", { keep: true }],
    ["a built-in named anew", polish, " Smoothen ", { name: "Smoothen" }],
    ["a renamed built-in emptied", { ...polish, name: "Smoothen" }, "", { name: undefined }],
    ["an own action left with its name and stray spaces", own, " Mine ", { keep: true }],
    ["an own action's blank name", own, "   ", { error: { key: "backend.required", labels: { subject: "ui.aiActionName" } } }],
  ])("name: %s", (_, action, typed, result) => {
    expect(leftName(action, typed)).toEqual(result);
  });

  it.each([
    ["a built-in's cleared prompt restores its default", polish, "", { prompt: undefined }],
    ["an own action's blank prompt is refused", own, "  \n", { error: { key: "backend.required", labels: { subject: "ui.aiPrompt" } } }],
    ["an unchanged prompt", own, "Do it", { keep: true }],
    ["a prompt is kept as typed", own, " Do it well ", { prompt: " Do it well " }],
  ])("prompt: %s", (_, action, typed, result) => {
    expect(leftPrompt(action, typed)).toEqual(result);
  });

  it.each([
    ["only services with a stored key, never the custom one", { custom: true, qwen: true, openai: true }, undefined, ["openai", "qwen"]],
    ["the current choice's service after its key was removed", { openai: true }, { provider: "gemini", model: "g" }, ["openai", "gemini"]],
    ["no key at all", {}, undefined, []],
  ])("offers models of %s", (_, hasKey, current, providers) => {
    expect(offeredProviders(hasKey, current)).toEqual(providers);
  });

  it.each([
    ["", undefined],
    ["openai:gpt-6", { provider: "openai", model: "gpt-6" }],
    ["qwen:org:model:v2", { provider: "qwen", model: "org:model:v2" }],
  ])("reads the model choice %j", (value, choice) => {
    expect(choiceOf(value)).toEqual(choice);
  });

  it("refuses a new action whose name is only spaces before anything is sent", async () => {
    const engine = fakeEngine();
    await mount(AiFeatureSettings, engine);
    engine.sent.length = 0;
    await act(async () => buttonNamed("New action").click());
    typeInto($<HTMLInputElement>("#ai-new-name")!, "   ");
    typeInto($<HTMLTextAreaElement>("#ai-new-prompt")!, "Say it");
    await act(async () => buttonNamed("Save").click());
    expect($(".ai-new-action [role=alert]")!.textContent).toBe("Required: Name");
    expect(engine.sent.filter((r) => r.type === "configureAiActions")).toEqual([]);
  });
});

describe("popovers", () => {
  it.each([
    [0, "ArrowRight", false, 1],
    [0, "ArrowRight", true, 0],
    [3, "ArrowLeft", true, 4],
    [20, "ArrowDown", false, 23],
    [2, "ArrowUp", false, 0],
    [9, "End", false, 23],
    [9, "Home", false, 0],
    [9, "x", false, null],
  ])("icon cell %d with %s (right to left: %s) → %s", (from, key, rtl, to) => {
    expect(stepCell(from, key, rtl)).toBe(to);
  });

  it("opens the icon grid above its button near the window's bottom, and keeps menus 8 px inside the sides", () => {
    const size = { width: 200, height: 150 };
    const screen = { width: 800, height: 600 };
    expect(placeBeside({ left: 100, right: 140, top: 540, bottom: 570 }, size, screen, false, 4, true)).toEqual({ left: 100, top: 386 });
    expect(placeBeside({ left: 100, right: 140, top: 40, bottom: 70 }, size, screen, false, 4, true)).toEqual({ left: 100, top: 74 });
    expect(placeBeside({ left: 760, right: 790, top: 40, bottom: 70 }, size, screen, false, 6, false)).toEqual({ left: 592, top: 76 });
    expect(placeBeside({ left: 20, right: 60, top: 40, bottom: 70 }, size, screen, true, 6, false)).toEqual({ left: 8, top: 76 });
  });
});
