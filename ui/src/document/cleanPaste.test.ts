import { describe, expect, it } from "vitest";
import { assistantOrigin, cleanRule, keepOrdinals, looksLikeAnswer, markdownInHtml, type CleanRuleId } from "./cleanPaste";

// A closing line of 241 code units is too long to be a sign-off.
const long = `Hope this helps ${"x".repeat(225)}`;

describe("the tidy-up rules", () => {
  // [rule, above, before, after]: an `after` of null means the rule must hand back its input itself.
  it.each<[CleanRuleId, number, string, string | null]>([
    ["signOff", 0, "Answer.\n\nHope this helps!\n", "Answer."],
    ["signOff", 0, "Answer.\n\n**I hope that helps** you.", "Answer."],
    ["signOff", 0, "Answer.\n\nLet me know if you need more.\nAnd more.", null],
    ["signOff", 0, "Answer text\nHope this helps!", null],
    ["signOff", 0, `Answer.\n\n${long}`, null],
    ["signOff", 0, `Answer.\n\n${long.slice(0, -1)}`, "Answer."],
    ["signOff", 0, "```\nHope this helps\n```", null],
    ["separators", 0, "Title\n---\n", null],
    ["separators", 0, "---", null],
    ["separators", 0, "a\n\n---\n\n## Next", "a\n\n## Next"],
    ["separators", 0, "---\ntitle: x\n---\n\nBody", null],
    ["separators", 0, "a\n\n---\n\n", "a\n\n"],
    ["bullets", 0, "• one\n◦ two", "- one\n- two"],
    ["bullets", 0, "– a line of dialogue", null],
    ["bullets", 0, "– one\n– two", "- one\n- two"],
    ["emoji", 0, "- ✅ check\n- 🚀 run", "- check\n- run"],
    ["emoji", 0, "- ✅ check\n- run", null],
    ["emoji", 0, "- ✅\n- 🚀", null],
    ["emoji", 0, "1. 🇫🇷 France\n2. 1️⃣ one", "1. France\n2. one"],
    ["labels", 0, "**Summary:** the plan", "Summary: the plan"],
    ["labels", 0, "- __Step__: run", "- Step: run"],
    ["labels", 0, "Text with **bold:** inside", null],
    ["labels", 0, "line\n**Label:** after text", null],
    ["headings", 2, "### Three\n\n#### Four", null],
    ["headings", 0, "### Three\n\n#### Four", "# Three\n\n## Four"],
    ["headings", 6, "# One\n\n## Two", "###### One\n\n###### Two"],
    ["codeQuotes", 0, "```js “info”\nconst a = “b” + ‘c’;\n```", "```js “info”\nconst a = \"b\" + 'c';\n```"],
    ["codeQuotes", 0, "Say “hi” and `“x”`", "Say “hi” and `\"x\"`"],
    ["blankLines", 0, "a\n\n\n\n\nb", "a\n\nb"],
    ["blankLines", 0, "a\n\n\nb", null],
  ])("%s (above %i) %j", (id, above, before, after) => {
    const out = cleanRule(id).apply(before, { above });
    if (after === null) expect(out).toBe(before);
    else expect(out).toBe(after);
  });
});

describe("telling an assistant's answer", () => {
  it.each([
    ["Version:0.9\r\nSourceURL:https://example.org/page\r\n<div data-message-author-role=\"assistant\"><p>a</p></div>", "chatgpt"],
    ['<META NAME=source CONTENT="https://www.chatgpt.com/c/1"><p>a</p>', "chatgpt"],
    ['<div class="font-claude-response x"><p>a</p></div>', "claude"],
    ['<p data-start="0" data-end="12">Some answer</p>', "chatgpt"],
    ["<message-content><p>a</p></message-content>", "gemini"],
    ['<meta name="source" content="https://sub.gemini.google.com/"><p>a</p>', null],
  ])("%j came from %s", (html, origin) => {
    expect(assistantOrigin(html)).toBe(origin);
  });

  it.each([
    ["<p>## Title</p><p>text</p>", "## Title\n\ntext", true],
    ["<h2>Title</h2>", "## Title", false],
    ["<p>plain</p>", "plain", false],
  ])("markdownInHtml(%j)", (html, text, expected) => {
    expect(markdownInHtml(html, text)).toBe(expected);
  });

  it.each([
    ["# Heading only\n", false],
    ["**Label:** one\n- and a list", true],
    ["- ✅ a\n- 🚀 b", true],
  ])("looksLikeAnswer(%j)", (text, expected) => {
    expect(looksLikeAnswer(text)).toBe(expected);
  });

  it.each([
    ["19. Jahrhundert war lang.", "de", "19\\. Jahrhundert war lang."],
    ["1. eins\n2. zwei", "de", "1. eins\n2. zwei"],
    ["19. century", "en", "19. century"],
    ["Text\n3. März", "de", "Text\n3. März"],
  ])("keepOrdinals(%j, %s)", (text, tag, expected) => {
    expect(keepOrdinals(text, tag)).toBe(expected);
  });
});
