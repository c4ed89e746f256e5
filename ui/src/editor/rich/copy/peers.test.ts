/**
 * The rich HTML a copy leaves, as two other programs read it: pandoc's HTML
 * reader and LibreOffice Writer's HTML import both keep its headings, lists,
 * tables, links and emphasis.
 */
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { MarkdownContext } from "../context";
import { MarkdownProjection } from "../projection";
import { testContext } from "../testContext";
import { footnoteIn } from "./context";
import { richHtml } from "./html";

// The peers run in a UTF-8 locale whatever the caller has.
const peerEnv = { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" };

const FIXTURE = `# Travel notes

Some *emphasis*, **strong words** and a [link](https://example.com/guide).

## Packing

- passport
- tickets
  - printed

1. book
2. pack

| City | Nights |
| ---- | -----: |
| Oslo | 2 |
| Rome | 3 |

> A quoted line.
`;

let ctx: MarkdownContext;
let html: string;
let scratch: string;
beforeAll(async () => {
  ctx = await testContext();
  const doc = new MarkdownProjection(FIXTURE, ctx).doc;
  html = richHtml(doc.slice(0, doc.content.size), {
    alertTitles: { note: "Note", tip: "Tip", important: "Important", warning: "Warning", caution: "Caution" },
    footnote: (label) => footnoteIn(doc, label),
    image: () => undefined,
    diagram: () => undefined,
    katex: null,
  }).html;
  scratch = mkdtempSync(join(tmpdir(), "kavelu-copy-peers-"));
});

afterAll(() => rmSync(scratch, { recursive: true, force: true }));

it("reads in pandoc with its headings, lists, table, link and emphasis", () => {
  const markdown = execFileSync("pandoc", ["-f", "html", "-t", "commonmark", "--wrap=none"], { input: html, encoding: "utf8", env: peerEnv });
  for (const part of [
    /^# Travel notes$/m,
    /^## Packing$/m,
    /\*emphasis\*/,
    /\*\*strong words\*\*/,
    /\[link\]\(https:\/\/example\.com\/guide\)/,
    /^- +passport$/m,
    /^ +- +printed$/m,
    /^1\. +book$/m,
    /^2\. +pack$/m,
    /<th>City<\/th>/,
    /<td style="text-align: right;">3<\/td>/,
    /^> A quoted line\.$/m,
  ]) expect(markdown).toMatch(part);
});

it("reads in LibreOffice Writer with its headings, lists, table, link and emphasis", () => {
  const page = join(scratch, "copy.html");
  // A platform hands the copy on as a page of its own, in UTF-8.
  writeFileSync(page, `<html><head><meta charset="utf-8"></head><body>${html}</body></html>`);
  execFileSync("soffice", [
    `-env:UserInstallation=${pathToFileURL(join(scratch, "profile")).href}`,
    "--headless", "--infilter=HTML (StarWriter)", "--convert-to", "odt", "--outdir", scratch, page,
  ], { stdio: "ignore", timeout: 120_000, env: peerEnv });
  const content = execFileSync("unzip", ["-p", join(scratch, "copy.odt"), "content.xml"], { encoding: "utf8", env: peerEnv });
  const body = content.slice(content.indexOf("<office:body>"));
  for (const part of [
    /<text:h [^>]*text:outline-level="1"[^>]*>Travel notes<\/text:h>/,
    /<text:h [^>]*text:outline-level="2"[^>]*>Packing<\/text:h>/,
    /<text:span text:style-name="Emphasis">emphasis<\/text:span>/,
    /<text:span text:style-name="Strong_20_Emphasis">strong words<\/text:span>/,
    /<text:a [^>]*xlink:href="https:\/\/example\.com\/guide"[^>]*>link<\/text:a>/,
    /<text:list [^>]*>(?:(?!<\/text:list>).)*passport(?:(?!<\/text:list>).)*<text:list>(?:(?!<\/text:list>).)*printed/,
    /<table:table-header-rows>(?:(?!<\/table:table-header-rows>).)*City(?:(?!<\/table:table-header-rows>).)*Nights/,
    /<table:table-cell [^>]*><text:p [^>]*>Rome<\/text:p><\/table:table-cell><table:table-cell [^>]*><text:p [^>]*>3<\/text:p>/,
  ]) expect(body).toMatch(part);
  // The ordered list is numbered: its list style counts, not bullets.
  const ordered = /<text:list text:style-name="([^"]+)">(?:(?!<\/text:list>).)*book/.exec(body)?.[1];
  expect(ordered).toBeDefined();
  expect(content).toMatch(new RegExp(`<text:list-style style:name="${ordered}"[^>]*><text:list-level-style-number`));
});
