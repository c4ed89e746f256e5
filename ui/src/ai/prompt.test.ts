import { beforeAll, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n/catalog";
import { firstHeading, languageName, sameLanguage, textLanguage, UNDETERMINED } from "./language";
import { actionVariables, expand, instructionFor, needsInstruction } from "./prompt";

const source = (text: string, documentLanguage: string, interfaceLanguage: string, markdown = "") => ({
  text, before: "", after: "", documentLanguage, interfaceLanguage, fileName: "notes.md", markdown,
});

describe("filling a prompt", () => {
  it.each([
    ["Title: {document_title}. {instruction}", { document_title: "Notes", instruction: "say {document_title}" }, "Title: Notes. say {document_title}"],
    ["{selected_text} and {unknown} stay", { instruction: "x" }, "{selected_text} and {unknown} stay"],
    ["{Upper} {a_b}", { a_b: "v", Upper: "no" }, "{Upper} v"],
    ["{instruction}{instruction}", { instruction: "$&" }, "$&$&"],
  ])("expand(%j)", (prompt, values, expected) => {
    expect(expand(prompt, values)).toBe(expected);
  });

  it("asks for an instruction only when the prompt names it", () => {
    expect([needsInstruction({ prompt: "{instruction}" }), needsInstruction({ prompt: "Polish {document_language}" })]).toEqual([true, false]);
  });

  it.each([
    ["English in an English interface", source("A plain English sentence.", "en", "en"), "target_language", "English"],
    ["English in a Simplified Chinese interface", source("A plain English sentence.", "en", "zh-CN"), "target_language", "Simplified Chinese"],
    ["a zh-Hant document in a zh-CN interface", source("這是一個繁體中文的句子。", "zh-Hant", "zh-CN"), "target_language", "Simplified Chinese"],
    ["a Cyrillic quote in a Chinese document", source("Это цитата по-русски", "zh-Hans", "zh-CN"), "document_language", "Russian"],
    ["a Latin quote in a Chinese document", source("a quotation in Latin letters", "zh-Hans", "zh-CN"), "document_language", UNDETERMINED],
    ["the title from the first heading", source("x", "en", "en", "```\n# Not this\n```\nThe Title\n===\n"), "document_title", "The Title"],
    ["the file name without a heading", source("x", "en", "en", "plain"), "document_title", "notes.md"],
  ])("%s", (_, given, variable, expected) => {
    expect(actionVariables(given)[variable as keyof ReturnType<typeof actionVariables>]).toBe(expected);
  });

  it.each([
    ["# One\n", "One"],
    ["## Two\n# One #\n", "One"],
    ["~~~~\n# in code\n~~~\n# still code\n~~~~\n# After\n", "After"],
    ["#NoSpace\n\nText\n=\n", "Text"],
    ["", ""],
  ])("firstHeading(%j)", (markdown, expected) => {
    expect(firstHeading(markdown)).toBe(expected);
  });

  it.each([
    ["zh-CN", "zh-Hans", true],
    ["zh-Hans", "zh-Hant", false],
    ["pt-BR", "pt", true],
    ["und", "und", false],
  ])("sameLanguage(%s, %s)", (a, b, expected) => {
    expect(sameLanguage(a, b)).toBe(expected);
  });

  it("names tags by the whole tag, then the primary subtag", () => {
    expect([languageName("zh-TW"), languageName("de-AT"), languageName("xx")]).toEqual(["Traditional Chinese", "German", UNDETERMINED]);
    expect(textLanguage("ひらがなとカタカナの文です", "en")).toBe("ja");
  });
});

describe("instructionFor", () => {
  beforeAll(() => changeLanguage("en"));
  it("reads the document's text only for a prompt that asks for its title", () => {
    let reads = 0;
    const session = { info: { language: "en" }, title: "draft.md", text: () => (reads++, "# Heading\n\nbody") };
    const target = { text: "Some words.", before: "b", after: "a" };
    expect(instructionFor({ prompt: "Polish in {document_language} for {interface_language}" }, session, target)).toBe("Polish in English for English");
    expect(reads).toBe(0);
    expect(instructionFor({ prompt: "{document_title}: {instruction} {context_before}|{context_after}" }, session, target, "do {x}")).toBe("Heading: do {x} b|a");
    expect(reads).toBe(1);
  });
});
