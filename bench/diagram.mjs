// A document with one Mermaid diagram in the real program under Xvfb, against Chromium
// drawing the same diagram with the same Mermaid build and configuration on a bare page:
//
//   diagram-first: ours, from the moment the writing view stands in the window with the
//     document's text to the moment the diagram's picture is on show in it; the peer,
//     from the page asking for Mermaid to the drawn picture (fetching, compiling and
//     running Mermaid, which is what the writer waits on).
//
// Both run on the same two cores (the script runs under taskset), each run fresh (a new
// program; a new browser context), the median of KAVELU_BENCH_RUNS runs (default 5).
// Prints "diagram-first: ours X ms, peer Y ms, ratio Z".
import { createServer } from "node:http";
import { readFileSync, writeFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";
import { homeWithDocuments, root, startProgram } from "../tests/e2e/harness.mjs";

const Runs = Number(process.env.KAVELU_BENCH_RUNS ?? 5);
const Source = "graph TD\n  A[Write the first line] --> B{Does it hold?}\n  B -->|yes| C[Write the next]\n  B -->|no| D[Cut it]\n  D --> A\n  C --> E[Read it aloud]";
// What the writing view gives Mermaid for the page look (ui/src/editor/rich/diagrams).
const Config = {
  startOnLoad: false, layout: "dagre", securityLevel: "strict", htmlLabels: false, flowchart: { htmlLabels: false },
  suppressErrorRendering: true, theme: "default", themeVariables: {},
};
const MermaidFolder = join(root, "ui/node_modules/mermaid/dist");

const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];

/** One fresh program: the writing view's arrival to the picture's, in the page's own clock. */
async function oursOnce() {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "diagram.md");
  writeFileSync(path, `# A diagram\n\nThe way a draft grows.\n\n\`\`\`mermaid\n${Source}\n\`\`\`\n\nAnd then the rest of the page.\n`);
  const app = await startProgram({ args: [path], environment });
  try {
    await app.waitForReady();
    return await app.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      // A view already there when the clock starts cannot be timed: the run is dropped.
      if (document.querySelector(".writing-container")) return done(null);
      let shown = null;
      const tick = () => {
        const now = performance.now();
        if (shown === null && document.querySelector(".writing-container")) shown = now;
        if (shown !== null && document.querySelector(".writing-container .rendered-block[data-kind=mermaid] svg")) return done(now - shown);
        if (now > 60000) return done(null);
        setTimeout(tick, 4);
      };
      tick();`);
  } finally {
    await app.close();
  }
}

/** Serves Mermaid's files to the peer's page, as the program serves them from its bundle. */
function serveMermaid() {
  const types = { ".mjs": "text/javascript", ".js": "text/javascript", ".html": "text/html" };
  const server = createServer((request, reply) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/") {
      reply.writeHead(200, { "content-type": "text/html" });
      return reply.end("<!doctype html><meta charset=utf-8><body></body>");
    }
    const file = normalize(join(MermaidFolder, url.pathname));
    if (!file.startsWith(MermaidFolder)) return reply.writeHead(404).end();
    try {
      const body = readFileSync(file);
      reply.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      reply.end(body);
    } catch {
      reply.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

async function peerOnce(browser, base) {
  // A context of its own: nothing fetched or compiled by an earlier run is kept, as in a fresh program.
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    await page.goto(`${base}/`);
    return await page.evaluate(
      async ({ source, config, url }) => {
        const start = performance.now();
        const { default: mermaid } = await import(url);
        mermaid.initialize(config);
        const { svg } = await mermaid.render("peer-diagram", source);
        document.body.innerHTML = svg;
        return performance.now() - start;
      },
      { source: Source, config: Config, url: `${base}/mermaid.esm.min.mjs` },
    );
  } finally {
    await context.close();
  }
}

const server = await serveMermaid();
const base = `http://127.0.0.1:${server.address().port}`;
const ours = [];
const peers = [];
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  await oursOnce();
  await peerOnce(browser, base);
  while (ours.length < Runs) {
    const sample = await oursOnce();
    if (sample !== null) ours.push(sample);
    peers.push(await peerOnce(browser, base));
  }
} finally {
  await browser.close();
  server.close();
}
const o = median(ours);
const p = median(peers);
console.log(`diagram-first: ours ${o.toFixed(1)} ms, peer ${p.toFixed(1)} ms, ratio ${(o / p).toFixed(2)}`);
