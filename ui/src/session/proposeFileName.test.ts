import { describe, expect, it } from "vitest";
import { proposeFileName } from "./proposeFileName";
import { suggestedSavePath } from "./savePath";

const chinese = "这是一个很长的中文标题用来测试文件名在四十个字符处被截断的行为是否正确无误并且不会出现任何问题吧";

describe("proposeFileName", () => {
  it.each([
    ["a heading with emphasis", "# Hello *World*\n\ntext", "markdown", "Hello World.md"],
    ["after front matter", "---\ntitle: x\n---\n\n## Notes", "markdown", "Notes.md"],
    ["after TOML front matter with trailing blanks", "+++ \ntitle = 1\n+++\t\nBody", "markdown", "Body.md"],
    ["past a fenced block", "```js\nlet a = 1;\n```\nIntro", "markdown", "Intro.md"],
    ["a longer closing fence closes", "~~~~\ncode\n~~~~~~\nAfter", "markdown", "After.md"],
    ["a shorter closing fence does not", "````\ncode\n```\nstill code\n````\nAfter", "markdown", "After.md"],
    ["a device name", "CON", "markdown", "fallback"],
    ["a device name before a dot", "nul.backup", "markdown", "fallback"],
    ["underscores inside words stay", "my_snake_case _title_", "markdown", "my_snake_case title.md"],
    ["plain text kind", "Shopping list\nmilk", "text", "Shopping list.txt"],
    ["rules and dividers are passed over", "***\n| --- | --- |\n>\nReal line", "markdown", "Real line.md"],
    ["links and images give their text", "See [the guide](http://x.y) and ![logo][1]", "markdown", "See the guide and logo.md"],
    ["characters names cannot hold", 'a/b\\c:d*e?f"g<h>i|j', "markdown", "abcdefghij.md"],
    ["closing hashes and outer dots", "## ...Done. ##", "markdown", "Done.md"],
    ["CRLF lines", "\r\n# Title\r\nmore", "markdown", "Title.md"],
    ["nothing to say", "   \n---\n", "markdown", "fallback"],
    ["a first line spelled with a blank's reference", "&#x20;Added words.\n", "markdown", "Added words.md"],
    ["references and escapes as the words they spell", "Tom &amp; Jerry \\#1 &#65;&#x42; &bogus;\n", "markdown", "Tom & Jerry #1 AB &bogus;.md"],
    ["a Chinese line is cut at 40 characters", chinese, "markdown", `${[...chinese].slice(0, 40).join("")}.md`],
  ] as const)("%s", (_, text, kind, expected) => {
    expect(proposeFileName(text, kind, "fallback")).toBe(expected);
  });

  it("gives the fallback when front matter runs past what is read", () => {
    const open = "---\n" + "key: value\n".repeat(30) + "# Late";
    expect(proposeFileName(open, "markdown", "Untitled.md")).toBe("Untitled.md");
    // A complete text whose matter never closes is searched from its first line.
    expect(proposeFileName("---\ntitle: x\nbody", "markdown", "Untitled.md")).toBe("title x.md");
  });

  it("never keeps half of a surrogate pair cut at the reading limit", () => {
    const text = "a".repeat(2047) + "😀";
    expect(proposeFileName(text, "markdown", "f")).toBe(`${"a".repeat(40)}.md`);
  });
});

describe("suggestedSavePath", () => {
  const base = { path: null, title: "Untitled.md", kind: "markdown" as const, text: "# Plan\n", offset: 0, folder: null };
  it.each([
    ["a tab with a file keeps it", { ...base, path: "/w/a.md" }, "/w/a.md"],
    ["a name from the text", base, "Plan.md"],
    ["in the remembered folder", { ...base, folder: "C:\\w\\" }, "C:\\w\\Plan.md"],
    ["a later segment gives no name", { ...base, offset: 10 }, null],
    ["the title in a remembered folder when the text says nothing", { ...base, text: "", folder: "/w" }, "/w/Untitled.md"],
  ])("%s", (_, target, expected) => {
    expect(suggestedSavePath(target)).toBe(expected);
  });
});
