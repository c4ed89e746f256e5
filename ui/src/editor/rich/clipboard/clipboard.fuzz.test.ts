import { beforeAll, expect, it } from "vitest";
import fc from "fast-check";
import type { MarkdownContext } from "../context";
import { testContext } from "../testContext";
import { escapeTelegram } from "../copy/telegram";
import { convertHtmlClipboard } from "./reader";
import { clipboardPlainText, isEmbedded, sanitizeClipboard } from "./sanitize";
import { fuzzOptions } from "../../../../test/fuzz";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

// Pieces of HTML that meet in odd ways once shuffled: hostile elements, attributes and addresses among ordinary ones.
const PIECES = [
  "<p>", "</p>", "<div>", "</div>", "<b>", "</b>", "<em>", "<a href=\"https://e.com\">", "<a href=\"javascript:alert(1)\">",
  "<a href=\"  JAVASCRIPT:x\">", "<a href=\"vbscript:x\">", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">", "</a>",
  "<script>alert(1)</script>", "<script>", "</script>", "<style>*{}</style>", "<iframe src=\"https://e.com\">", "</iframe>",
  "<object data=\"x\">", "<embed src=\"x\">", "<svg onload=\"alert(1)\">", "</svg>", "<math><mi>x</mi></math>",
  "<img src=\"x.png\" onerror=\"alert(1)\">", "<img src=\"javascript:x\" alt=\"j\">", "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\" alt=\"s\">",
  "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"p\">", "<p onclick=\"x()\" style=\"color:red\">", "<table>", "<tr>", "<td>",
  "<th align=right>", "</td>", "</tr>", "</table>", "<ul>", "<li>", "<input type=checkbox checked>", "</li>", "<ol start=\"x\">",
  "<pre><code class=\"language-js\" onmouseover=\"x\">", "</code></pre>", "<h2>", "</h2>", "<br>", "<!--", "-->", "<![CDATA[", "]]>",
  "<template>", "</template>", "<form action=\"https://e.com\">", "<base href=\"https://e.com\">", "<meta http-equiv=refresh content=0>",
  "<link rel=stylesheet href=x>", "&lt;script&gt;", "&amp;", "<noscript>", "<frameset>", "<a href=\"file:///etc/passwd\">",
];

const html = fc.array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 8 })), { maxLength: 30 }).map((parts) => parts.join(""));

const FORBIDDEN_ELEMENTS = new Set(["script", "style", "iframe", "object", "embed", "svg", "math", "form", "input", "template", "base", "meta", "link", "noscript", "frameset"]);

function unsafeAddress(value: string): boolean {
  const plain = value.replace(/[\s\u0000-\u001f]+/g, "").toLowerCase();
  return plain.startsWith("javascript:") || plain.startsWith("vbscript:") || (plain.startsWith("data:") && !isEmbedded(value));
}

it("lets no element, attribute or address that could run or load anything through, and never throws", () => {
  fc.assert(
    fc.property(html, (source) => {
      const root = sanitizeClipboard(source);
      for (const element of root.querySelectorAll("*")) {
        expect(FORBIDDEN_ELEMENTS.has(element.localName)).toBe(false);
        for (const attr of element.attributes) {
          expect(attr.name.startsWith("on")).toBe(false);
          expect(attr.name).not.toBe("style");
          if (attr.name === "href" || attr.name === "src") expect(unsafeAddress(attr.value)).toBe(false);
        }
      }
      // Without saved pictures no data address is left at all.
      for (const img of root.querySelectorAll("img")) expect(img.getAttribute("src")?.trim().toLowerCase().startsWith("data:")).toBe(false);
      clipboardPlainText(source);
      const slice = convertHtmlClipboard(source, ctx.schema);
      slice.content.descendants((node) => {
        for (const mark of node.marks) if (mark.type.name === "link") expect(unsafeAddress(String(mark.attrs.href))).toBe(false);
        if (node.type.name === "image") expect(unsafeAddress(String(node.attrs.src))).toBe(false);
        expect(node.type.name).not.toBe("html");
      });
    }),
    fuzzOptions(300, 38),
  );
});

const RESERVED = "_*[]()~`>#+-=|{}.!\\";

it("escapes every reserved Telegram character of any text, and only those", () => {
  fc.assert(
    fc.property(fc.string({ maxLength: 40 }), (text) => {
      const out = escapeTelegram(text);
      let plain = "";
      for (let i = 0; i < out.length; i++) {
        const c = out[i]!;
        if (c === "\\") {
          const next = out[++i]!;
          expect(RESERVED.includes(next)).toBe(true);
          plain += next;
        } else {
          expect(RESERVED.includes(c)).toBe(false);
          plain += c;
        }
      }
      expect(plain).toBe(text);
    }),
    fuzzOptions(100, 66),
  );
});
