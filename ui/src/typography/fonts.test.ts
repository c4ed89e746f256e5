import { beforeEach, describe, expect, it } from "vitest";
import fixture from "../../../tests/fixtures/typography/fonts.json";
import {
  articleFontFamily,
  bundledFontsForExport,
  loadTypography,
  resetFontLoads,
  systemFaces,
  typographyStyle,
  writingStack,
  type FontLoader,
} from "./fonts";

describe("the shared faces table", () => {
  it("gives the article families the engine writes", () => {
    for (const [tag, family] of Object.entries(fixture.fontFamily)) expect(articleFontFamily(tag), tag).toBe(family);
    for (const [tag, family] of Object.entries(fixture.headingFontFamily)) expect(articleFontFamily(tag, true)).toBe(family);
    for (const tag of fixture.noFontRule) expect(articleFontFamily(tag)).toBe("");
  });

  it("lists each language's system faces per platform", () => {
    for (const [tag, faces] of Object.entries(fixture.systemFaces)) expect(systemFaces(tag), tag).toEqual(faces);
  });
});

describe("writingStack", () => {
  it("names every CJK face once, Latin first by default", () => {
    expect(writingStack()).toBe(
      '-webkit-system-font, "Kavelu Han zh-Hans", "Kavelu Kana", "Kavelu Hangul", ' +
        '"PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", "Hiragino Sans", "Yu Gothic UI", "Meiryo", "Noto Sans CJK JP", ' +
        '"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR", "PingFang TC", "Microsoft JhengHei", "Noto Sans CJK TC", sans-serif',
    );
  });

  it("leads a CJK document with its own families", () => {
    expect(writingStack("ko").startsWith(
      '"Pretendard Variable", "Kavelu Han ko", "Kavelu Kana", "Kavelu Hangul", -webkit-system-font, ' +
        '"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR", "Hiragino Sans"',
    )).toBe(true);
    expect(writingStack("ja").startsWith('"Kavelu Han ja", ')).toBe(true);
  });
});

describe("typographyStyle", () => {
  const style = (writingFont: string) => typographyStyle({ interfaceFont: "system", writingFont, codeFont: "system" });

  it("puts the chosen web faces ahead of the language faces", () => {
    const cases: [string, string][] = [
      ["system", ""],
      ["noto-sans", '"Noto Sans SC Variable", '],
      ["inter", '"Inter Variable", "Noto Sans SC Variable", '],
      ["mono", "monospace, "],
      ["unknown", ""],
    ];
    for (const [id, face] of cases) expect(style(id)["--font-writing-face"], id).toBe(face);
    expect(style("unknown")["--font-writing"]).toBe(style("system")["--font-writing"]);
  });

  it("spaces Atkinson out and leaves the others normal", () => {
    expect(style("atkinson")["--prose-tracking"]).toBe("0.03em");
    expect(style("atkinson")["--prose-word-spacing"]).toBe("0.12em");
    expect(style("noto-serif")["--prose-tracking"]).toBe("normal");
    expect(typographyStyle({ interfaceFont: "inter", writingFont: "system", codeFont: "jetbrains-mono" })["--font-code"]).toBe(
      '"JetBrains Mono Variable", monospace',
    );
  });
});

describe("loadTypography", () => {
  beforeEach(resetFontLoads);

  function recorder(failing = new Set<string>()) {
    const declared: string[] = [];
    const loader: FontLoader = {
      declare: async (asset) => {
        declared.push(asset.family);
        if (failing.has(asset.family)) throw new Error("no font");
      },
      load: async () => undefined,
    };
    return { declared, loader };
  }

  it("loads each chosen asset once, Noto Sans SC with Inter, nothing for system and mono", async () => {
    const { declared, loader } = recorder();
    await loadTypography({ interfaceFont: "inter", writingFont: "mono", codeFont: "system" }, loader);
    await loadTypography({ interfaceFont: "inter", writingFont: "noto-sans", codeFont: "system" }, loader);
    expect(declared).toEqual(["Inter Variable", "Noto Sans SC Variable"]);
  });

  it("forgets a failed load so the next call tries again", async () => {
    const failing = new Set(["JetBrains Mono Variable"]);
    const { declared, loader } = recorder(failing);
    const choice = { interfaceFont: "system", writingFont: "system", codeFont: "jetbrains-mono" };
    await expect(loadTypography(choice, loader)).rejects.toThrow();
    failing.clear();
    await loadTypography(choice, loader);
    expect(declared).toEqual(["JetBrains Mono Variable", "JetBrains Mono Variable"]);
  });
});

describe("bundledFontsForExport", () => {
  const bytes = async () => new Uint8Array([119, 79, 70, 50]).buffer;

  it("embeds Pretendard for Korean tags only", async () => {
    const expected = '@font-face{font-family:"Pretendard Variable";font-style:normal;font-weight:45 920;src:url(data:font/woff2;base64,d09GMg==) format("woff2")}';
    for (const tag of ["ko", "ko-KR", "KO_kr"]) expect(await bundledFontsForExport(tag, bytes), tag).toBe(expected);
    for (const tag of ["kok", "ja", ""]) expect(await bundledFontsForExport(tag, bytes), tag).toBe("");
  });

  it("gives nothing when the file cannot be read", async () => {
    expect(await bundledFontsForExport("ko", () => Promise.reject(new Error("gone")))).toBe("");
  });
});
