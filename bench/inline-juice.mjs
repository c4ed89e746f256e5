// The peer of the inline benchmark: juice inlines the same style sheet into the same
// article files, with the settings that match the engine's inliner (no width or
// height attributes), each article wrapped in the page the engine's inliner reads it
// in (html, body and article elements). Usage:
// node inline-juice.mjs RUNS SHEET.css ARTICLE.html... Prints one line per article:
// its path and the median milliseconds of the runs.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { default: juice } = await import(join(here, 'node_modules', 'juice', 'index.js'));
const [runs, sheet, ...articles] = process.argv.slice(2);
const css = readFileSync(sheet, 'utf8');
const options = { applyWidthAttributes: false, applyHeightAttributes: false, applyAttributesTableElements: false };
for (const article of articles) {
  const html = '<!doctype html><html lang="en"><head></head><body><article>' + readFileSync(article, 'utf8') + '</article></body></html>';
  const times = [];
  for (let i = 0; i < Number(runs); ++i) {
    const start = performance.now();
    const out = juice.inlineContent(html, css, options);
    times.push(performance.now() - start);
    if (out.length === 0) throw new Error('juice wrote nothing');
  }
  times.sort((a, b) => a - b);
  console.log(article, times[Math.floor(times.length / 2)]);
}
