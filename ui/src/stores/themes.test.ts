import { afterEach, describe, expect, it, vi } from "vitest";

const answers: { next: () => Promise<unknown> } = { next: () => Promise.resolve([]) };
vi.mock("../services/bridge", async (original) => ({
  ...(await original<typeof import("../services/bridge")>()),
  request: () => answers.next(),
}));

import { loadThemes, startThemes } from "./themes";
import { patch, resetState, workspace } from "./workspaceState";
import { UserThemesElement } from "../themes/userThemes";

const theme = (id: string, dark = false) => ({
  id, name: id, dark, tokens: { accent: "#ff0000" }, fonts: { interface: "", writing: "", code: "" }, faces: [], css: "", problem: null,
});

afterEach(() => {
  resetState();
  document.getElementById(UserThemesElement)?.remove();
});

describe("the window's themes", () => {
  it("loads the user themes without built-in ids, and keeps them when a reload fails", async () => {
    answers.next = () => Promise.resolve([theme("sky"), theme("ocean")]);
    await loadThemes();
    expect(workspace.get().userThemes.map((t) => t.id)).toEqual(["ocean"]);
    expect(document.getElementById(UserThemesElement)?.textContent).toContain("[data-theme='ocean']");
    answers.next = () => Promise.reject({ code: "Io", message: "unreadable" });
    await loadThemes();
    expect(workspace.get().userThemes.map((t) => t.id)).toEqual(["ocean"]);
    expect(workspace.get().error).toEqual({ code: "Io", message: "unreadable" });
    expect(document.getElementById(UserThemesElement)).not.toBeNull();
  });

  it("applies the theme in force as settings and user themes change", async () => {
    const stop = startThemes();
    const root = document.documentElement;
    patch({ settings: { ...workspace.get().settings, theme: "night" } });
    expect([root.dataset.theme, root.style.colorScheme]).toEqual(["night", "dark"]);
    patch({ settings: { ...workspace.get().settings, theme: "ocean" } });
    expect([root.dataset.theme, root.style.colorScheme]).toEqual(["ocean", "light"]);
    patch({ userThemes: [theme("ocean", true)] });
    expect(root.style.colorScheme).toBe("dark");
    stop();
    patch({ settings: { ...workspace.get().settings, theme: "sky" } });
    expect(root.dataset.theme).toBe("ocean");
  });
});
