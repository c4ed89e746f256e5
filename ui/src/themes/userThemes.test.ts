import { afterEach, describe, expect, it } from "vitest";
import { applyUserThemes, ownThemes, themeStylesheet, touchesThemes, UserThemesElement, type UserTheme } from "./userThemes";

function theme(part: Partial<UserTheme>): UserTheme {
  return { id: "ocean", name: "Ocean", dark: false, tokens: {}, fonts: { interface: "", writing: "", code: "" }, faces: [], css: "", problem: null, ...part };
}

afterEach(() => document.getElementById(UserThemesElement)?.remove());

describe("user themes in the page", () => {
  it("builds one sheet of faces, token blocks and scoped rules", () => {
    expect(themeStylesheet([theme({ tokens: { accent: "#ff0000" } })])).toBe("[data-theme='ocean'] {\n  --accent: #ff0000;\n}");
    expect(
      themeStylesheet([
        theme({ faces: [["My Font", "data:font/woff2;base64,AA=="]], fonts: { interface: "", writing: "'My Font', serif", code: "" }, css: "[data-theme='ocean'] .ProseMirror p {\n  color: red;\n}\n" }),
        theme({ id: "plain" }),
      ]),
    ).toBe(
      "@font-face { font-family: 'My Font'; src: url('data:font/woff2;base64,AA==') format('woff2'); font-display: swap; }\n" +
        "[data-theme='ocean'] {\n  --font-writing: 'My Font', serif;\n}\n" +
        "[data-theme='ocean'] .ProseMirror p {\n  color: red;\n}\n",
    );
  });

  it("keeps one style element after the built-in sheet, and removes it when nothing is left", () => {
    applyUserThemes([theme({ tokens: { accent: "#ff0000" } })]);
    const element = document.getElementById(UserThemesElement);
    expect(element?.parentElement).toBe(document.head);
    applyUserThemes([theme({ tokens: { ink: "#000000" } })]);
    expect(document.querySelectorAll(`#${UserThemesElement}`)).toHaveLength(1);
    expect(document.getElementById(UserThemesElement)?.textContent).toContain("--ink: #000000;");
    applyUserThemes([theme({})]);
    expect(document.getElementById(UserThemesElement)).toBeNull();
  });

  it("drops folders named like built-in themes and sees any themes folder in event paths", () => {
    expect(ownThemes([theme({ id: "sky" }), theme({ id: "ocean" }), theme({ id: "kavelu" })]).map((t) => t.id)).toEqual(["ocean"]);
    expect(touchesThemes(["/data/themes/ocean/theme.css"])).toBe(true);
    expect(touchesThemes(["C:\\Users\\me\\themes\\ocean"])).toBe(true);
    expect(touchesThemes(["/work/themes/notes.md"])).toBe(true);
    expect(touchesThemes(["/work/mythemes/a.md", "/work/themes", "themes/a"])).toBe(false);
  });
});
