import { describe, expect, it } from "vitest";
import { cleanSvg, DiagramLayout, diagramConfig, diagramSources, isDiagram, mermaidMessage, type DiagramLook } from "./diagrams";
import { viewBoxSize } from "./pictures";

const SVG = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"';

describe("diagram pictures run nothing", () => {
  it.each([
    [`<svg ${SVG}><script>alert(1)</script><g><text>a</text></g></svg>`, /<script/i],
    [`<svg ${SVG}><image href="x" onerror="alert(1)"/></svg>`, /onerror|href="x"/i],
    [`<svg ${SVG}><a xlink:href="javascript:alert(1)"><text>click</text></a></svg>`, /javascript:|xlink:href/i],
    [`<svg ${SVG}><a href="https://example.com/"><text>away</text></a></svg>`, /example\.com/],
    [`<svg ${SVG}><foreignObject><div xmlns="http://www.w3.org/1999/xhtml" onclick="alert(1)">x</div></foreignObject></svg>`, /foreignObject|onclick/i],
    [`<svg ${SVG}><g onclick="alert(1)" onmouseover="alert(2)"><rect/></g></svg>`, /onclick|onmouseover/i],
    [`<svg ${SVG}><style>@import url(https://example.com/a.css); .a{fill:url(https://example.com/p)}</style></svg>`, /example\.com|@import/],
    [`<svg ${SVG}><rect style="fill:url(https://example.com/p)"/></svg>`, /example\.com/],
    [`<svg ${SVG}><animate attributeName="href" to="javascript:alert(1)"/><set attributeName="onclick"/></svg>`, /<animate|<set|javascript:/],
    [`<svg ${SVG}><iframe src="https://example.com/"/><embed src="x"/><object data="x"/></svg>`, /iframe|embed|object/],
  ])("%s", (svg, forbidden) => {
    const clean = cleanSvg(svg);
    expect(clean).toMatch(/^<svg/);
    expect(clean).not.toMatch(forbidden);
  });

  it("keeps links to places in the page and the drawing itself", () => {
    const clean = cleanSvg(`<svg ${SVG} viewBox="0 0 10 20"><defs><marker id="m"/></defs><path marker-end="url(#m)"/><use href="#m"/><text>label</text></svg>`);
    expect(clean).toContain('href="#m"');
    expect(clean).toContain("url(#m)");
    expect(clean).toContain(">label</text>");
    expect(viewBoxSize(clean)).toEqual({ width: 10, height: 20 });
  });

  it.each([["<html><body>no svg</body></html>"], ["<svg><unclosed></svg>"], ["plain text"]])("refuses %j as no picture", (text) => {
    expect(cleanSvg(text)).toBe("");
  });

  it("configures Mermaid strictly, with labels as SVG text, in any look", () => {
    const looks: DiagramLook[] = [{ fontFamily: "", dark: false, variables: {} }, { fontFamily: "Serif", dark: true, variables: { background: "#000" } }];
    for (const look of looks) {
      const config = diagramConfig(look);
      expect([config.securityLevel, config.htmlLabels, (config.flowchart as { htmlLabels: boolean }).htmlLabels, config.startOnLoad]).toEqual(["strict", false, false, false]);
    }
    expect(diagramConfig({ fontFamily: "", dark: true, variables: {} }).theme).toBe("dark");
    expect(diagramConfig(looks[0]!).layout).toBe(DiagramLayout);
  });
});

describe("diagram blocks", () => {
  it.each([
    ["mermaid", true],
    ["Mermaid extra", true],
    ["mermaidjs", false],
    ["", false],
  ])("%j is a diagram: %s", (language, yes) => {
    expect(isDiagram(language)).toBe(yes);
  });

  it.each([
    [new Error("Parse error on line 2:\n...\n---^"), "Mermaid: Parse error on line 2:"],
    ["\n  No diagram type detected  \n", "Mermaid: No diagram type detected"],
    [{ str: "Lexical error" }, "Mermaid: Lexical error"],
  ])("reports %j in one line", (error, line) => {
    expect(mermaidMessage(error)).toBe(line);
  });
});

describe("the diagrams a document's text holds, drawn ahead of their blocks", () => {
  it.each([
    ["a fence of backticks", "# T\n\n```mermaid\ngraph TD\n  A --> B\n```\n\ntext\n", ["graph TD\n  A --> B"]],
    ["a fence of tildes, its language in another case and with more words", "~~~ Mermaid big\nflowchart LR\nX\n~~~\n", ["flowchart LR\nX"]],
    ["a longer, indented closing fence", "````mermaid\na\n```\nb\n  `````\n", ["a\n```\nb"]],
    ["a fence left open runs to the end", "```mermaid\nsequenceDiagram\nA->>B: hi", ["sequenceDiagram\nA->>B: hi"]],
    ["an empty diagram", "```mermaid\n```\n", [""]],
    ["other code and an indented fence are no diagrams", "```js\nlet a\n```\n\n    ```mermaid\n    a\n    ```\n", []],
    ["a backtick fence whose info holds a backtick", "```mermaid `x`\na\n```\n", []],
  ])("%s", (_what, markdown, sources) => {
    expect(diagramSources(markdown)).toEqual(sources);
  });

  it("takes at most the first few", () => {
    const markdown = Array.from({ length: 6 }, (_, i) => "```mermaid\ngraph TD\n  N" + i + "\n```\n").join("\n");
    expect(diagramSources(markdown, 2)).toEqual(["graph TD\n  N0", "graph TD\n  N1"]);
  });
});
