import { beforeAll, describe, expect, it } from "vitest";
import katex from "katex";
import type { Node as ProseNode, Slice } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "../context";
import { MarkdownProjection } from "../projection";
import { testContext } from "../testContext";
import { footnoteIn, INLINE_BUDGET, type RichContext } from "./context";
import { escapeHtml, KAVELU_MARKER, richHtml } from "./html";
import { sliceMarkdown } from "./markdown";
import { markdownText, plainText } from "./plain";
import { withoutThaiBreaks } from "./scripts";
import { habrMarkdown, vibloMarkdown } from "./targets";
import { escapeTelegram, telegramMarkdown } from "./telegram";
import { unwrap } from "./context";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

function docOf(markdown: string): ProseNode {
  return new MarkdownProjection(markdown, ctx).doc;
}

function contextOf(doc: ProseNode, extra: Partial<RichContext> = {}): RichContext {
  return {
    alertTitles: { note: "Note", tip: "Tip", important: "Important", warning: "Warning", caution: "Caution" },
    footnote: (label) => footnoteIn(doc, label),
    image: () => undefined,
    diagram: () => undefined,
    katex: null,
    ...extra,
  };
}

/** The whole document as a slice. */
function all(doc: ProseNode): Slice {
  return doc.slice(0, doc.content.size);
}

/** The slice between the starts of two texts of the document (the second's end). */
function between(doc: ProseNode, from: string, to: string): Slice {
  let a = -1;
  let b = -1;
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
    const i = node.text!.indexOf(from);
    if (a < 0 && i >= 0) a = pos + i;
    const j = node.text!.indexOf(to);
    if (j >= 0) b = pos + j + to.length;
    return true;
  });
  return doc.slice(a, b);
}

const body = (html: string) => html.slice(KAVELU_MARKER.length);

describe("the rich HTML of a copy", () => {
  it.each([
    ["three words of one list item are a phrase", "- one two three four\n- five\n", ["two", "four"], "<p>two three four</p>"],
    ["a file link is its text only", "See [the file](file:///etc/passwd) now.\n", null, "<p>See the file now.</p>"],
    ["a script link is its text only", "See [x](JavaScript:alert(1)) now.\n", null, "<p>See x now.</p>"],
    ["a web link keeps its address", "See [x](https://e.org/?a=1&b=\"2\") now.\n", null, '<p>See <a href="https://e.org/?a=1&amp;b=&quot;2&quot;">x</a> now.</p>'],
    ["bold with an italic word nests", "**bold *it* more**\n", null, "<p><strong>bold <em>it</em> more</strong></p>"],
    ["marks closed and opened around a shared run", "*a **b** c*\n", null, "<p><em>a <strong>b</strong> c</em></p>"],
    ["an empty paragraph between two is a p with a br", "a\n\n<br />\n\nb\n", null, "<p>a</p>\n<p><br></p>\n<p>b</p>"],
    ["an ordered list from 3", "3. a\n4. b\n", null, '<ol start="3">\n<li>a</li>\n<li>b</li>\n</ol>'],
    ["a task list", "- [x] done\n- [ ] open\n", null, "<ul>\n<li>☑ done</li>\n<li>☐ open</li>\n</ul>"],
    ["an alert has its title", "> [!NOTE]\n> Careful.\n", null, "<blockquote>\n<p><strong>Note</strong></p>\n<p>Careful.</p>\n</blockquote>"],
    ["code with its language", "```js\na < b\n```\n", null, '<pre><code class="language-js">a &lt; b</code></pre>'],
    ["a mermaid block not drawn is its code", "```mermaid\ngraph LR\n```\n", null, '<pre><code class="language-mermaid">graph LR</code></pre>'],
    ["a rule", "a\n\n***\n", null, "<p>a</p>\n<hr>"],
    ["a table with alignment", "| a | b |\n| :-: | --: |\n| 1 | 2 |\n", null,
      '<table>\n<thead>\n<tr>\n<th align="center">a</th>\n<th align="right">b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td align="center">1</td>\n<td align="right">2</td>\n</tr>\n</tbody>\n</table>'],
    ["two references to one note number once", "a[^n] b[^n] c[^x]\n\n[^n]: The note.\n", null,
      "<p>a<sup>1</sup> b<sup>1</sup> c[^x]</p>\n<ol>\n<li>The note.</li>\n</ol>"],
    ["an inline formula without the engine stays its source", "a $x^2$ b\n", null, "<p>a $x^2$ b</p>"],
    ["a remote picture keeps its address, another scheme is its description", "![w](https://e.org/a.png) ![o](ftp://e.org/a.png)\n", null,
      '<p><img src="https://e.org/a.png" alt="w"> o</p>'],
  ])("%s", (_name, markdown, range, expected) => {
    const doc = docOf(markdown);
    const slice = range ? between(doc, range[0]!, range[1]!) : all(doc);
    const { html } = richHtml(slice, contextOf(doc));
    expect(html.startsWith(KAVELU_MARKER)).toBe(true);
    expect(body(html)).toBe(expected);
  });

  it("draws a formula as MathML without its TeX annotation once the engine is loaded", () => {
    const doc = docOf("a $x^2$ b\n");
    const html = body(richHtml(all(doc), contextOf(doc, { katex })).html);
    expect(html).toMatch(/^<p>a <math[^>]*>.*<\/math> b<\/p>$/s);
    expect(html).not.toContain("annotation");
    expect(html).not.toContain("semantics");
    expect(html).not.toContain("x^2");
  });

  it("carries local pictures up to the budget, then descriptions, counting the rest", () => {
    const big = `data:image/png;base64,${"A".repeat(8 * 1024 * 1024)}`;
    const doc = docOf("![a](a.png)\n\n![b](b.png)\n\n![c](c.png)\n\n![d](d.png)\n");
    const { html, skipped } = richHtml(all(doc), contextOf(doc, { image: () => big }));
    expect(3 * big.length).toBeGreaterThan(INLINE_BUDGET);
    expect((html.match(/<img /g) ?? []).length).toBe(2);
    expect(skipped).toBe(2);
    // A paragraph whose only picture was left out writes nothing.
    expect(body(html).split("\n")).toHaveLength(2);
  });

  it("copies a drawn diagram as a picture described as a diagram", () => {
    const doc = docOf("```mermaid\ngraph LR\n```\n");
    const html = body(richHtml(all(doc), contextOf(doc, { diagram: () => "data:image/png;base64,AAAA" })).html);
    expect(html).toBe('<img src="data:image/png;base64,AAAA" alt="diagram">');
  });

  it("writes nothing for an empty slice", () => {
    const doc = docOf("a\n");
    expect(richHtml(doc.slice(1, 1), contextOf(doc)).html).toBe("");
  });
});

describe("Telegram", () => {
  it("escapes the nineteen reserved characters, and only the backtick and backslash in code", () => {
    expect(escapeTelegram("_*[]()~`>#+-=|{}.!\\")).toBe("\\_\\*\\[\\]\\(\\)\\~\\`\\>\\#\\+\\-\\=\\|\\{\\}\\.\\!\\\\");
  });

  it.each([
    ["a full stop in text", "End.\n", "End\\."],
    ["a heading is its words in bold", "## A **big** title\n", "*A big title*"],
    ["marks and a link", "**b** _i_ ~~s~~ [l](https://e.org/a_(b))\n", "*b* _i_ ~s~ [l](https://e.org/a_(b\\))"],
    ["inline code", "run `a\\b` now\n", "run `a\\\\b` now"],
    ["an ordered list from one", "1. one\n2. two\n", "1\\. one\n2\\. two"],
    ["a bullet list with a task and a nested list", "- [x] a\n  - b\n- c\n", "• ☑ a\n  • b\n• c"],
    ["a quote", "> one\n>\n> two\n", ">one\n>two"],
    ["a code block", "```py\nprint('`')\n```\n", "```py\nprint('\\`')\n```"],
    ["a rule", "a\n\n***\n", "a\n\n——————"],
    ["a table as aligned columns", "| a | bbb |\n| - | - |\n| cc | d |\n", "```\na  | bbb\n---|----\ncc | d\n```"],
    ["notes after the text", "a[^n]\n\n[^n]: The *note*.\n", "a\\[1\\]\n\n\\[1\\] The _note_\\."],
  ])("%s", (_name, markdown, expected) => {
    const doc = docOf(markdown);
    expect(telegramMarkdown(all(doc), contextOf(doc))).toBe(expected);
  });

  it("leaves no reserved character unescaped outside code", () => {
    const doc = docOf("# T.\n\nA - b + c = d! (e) {f} [g] |h| #i >j ~k\n\n- x. y\n");
    const out = telegramMarkdown(all(doc), contextOf(doc));
    const outside = out.replace(/\\./g, "").replace(/`[^`]*`/g, "");
    // What is left may hold only the format's own marks: bold, the bullet, spaces and words.
    expect(outside).not.toMatch(/[_[\]()~>#+\-=|{}.!\\]/);
  });
});

describe("Habr and Viblo", () => {
  const write = (content: import("@milkdown/kit/prose/model").Fragment) => {
    const doc = ctx.schema.topNodeType.create(null, content);
    return sliceMarkdown(ctx, doc.slice(0, doc.content.size));
  };

  it("Habr writes a table as HTML and a footnote in parentheses", () => {
    const doc = docOf("Text[^1].\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\n[^1]: A **note**.\n");
    const out = habrMarkdown(all(doc), contextOf(doc), write);
    expect(out).toBe("Text (A **note**.).\n\n<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>");
  });

  it.each([
    ["a wrapped Latin paragraph joins with a space", "one two\nthree four\n", "one two three four"],
    ["a wrapped Chinese paragraph joins with none", "中文段落\n继续写\n", "中文段落继续写"],
    ["a typed line break stays a line break", "one\\\ntwo\n", "one\ntwo"],
  ])("Viblo: %s", (_name, markdown, expected) => {
    const doc = docOf(markdown);
    expect(vibloMarkdown(all(doc), contextOf(doc), write)).toBe(expected);
  });
});

describe("Markdown and plain text of a slice", () => {
  it.each([
    ["two paragraphs with one empty between", "a\n\n<br />\n\nb\n", "a\n\n\nb"],
    ["empty paragraphs at the ends are left out", "<br />\n\na\n\n<br />\n", "a"],
    ["part of a paragraph keeps its marks", "x **bold** y\n", "x **bold** y"],
  ])("Markdown: %s", (_name, markdown, expected) => {
    const doc = docOf(markdown);
    expect(sliceMarkdown(ctx, all(doc))).toBe(expected);
  });

  it.each([
    ["blocks apart by an empty line, pictures as their description", "# T\n\nA ![pic](p.png) b\n", "T\n\nA pic b"],
    ["a table as Tab-separated rows", "| a | b |\n| - | - |\n| 1 | 2 |\n", "a\tb\n1\t2"],
    ["a line break is a line feed", "one\\\ntwo\n", "one\ntwo"],
  ])("plain: %s", (_name, markdown, expected) => {
    const doc = docOf(markdown);
    expect(plainText(unwrap(all(doc)))).toBe(expected);
    expect(markdownText(ctx, markdown)).toBe(expected);
  });

  it.each([
    ["ja", "｜東京《とうきょう》へ行く、`｜code《x》`\n", "東京（とうきょう）へ行く、｜code《x》", "<p><ruby>東京<rp>（</rp><rt>とうきょう</rt><rp>）</rp></ruby>へ行く、<code>｜code《x》</code></p>"],
    ["en", "｜東京《とうきょう》\n", "｜東京《とうきょう》", "<p>｜東京《とうきょう》</p>"],
  ])("ruby in a %s document: plain text as base and reading, HTML as ruby, none in code", (lang, markdown, plain, html) => {
    const doc = docOf(markdown);
    expect(plainText(unwrap(all(doc)), lang)).toBe(plain);
    expect(body(richHtml(all(doc), contextOf(doc, { lang })).html)).toBe(html);
  });

  it("takes out zero-width spaces beside Thai and keeps the writer's own", () => {
    expect(withoutThaiBreaks("สวัสดี\u200bครับ a\u200bb")).toBe("สวัสดีครับ a\u200bb");
  });
});

describe("HTML escaping", () => {
  it.each([
    ["", ""],
    ["plain text", "plain text"],
    ['&<>"', "&amp;&lt;&gt;&quot;"],
    ["a & b", "a &amp; b"],
    ["<x>", "&lt;x&gt;"],
    ['say "hi"', "say &quot;hi&quot;"],
    ["&amp;", "&amp;amp;"],
    ["'single' stays", "'single' stays"],
    ["漢字 😀 & 🎉<", "漢字 😀 &amp; 🎉&lt;"],
  ])("%j", (text, expected) => {
    expect(escapeHtml(text)).toBe(expected);
  });
});
