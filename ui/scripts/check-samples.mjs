// Checks that every onboarding sample letter has the fixed structure: the same
// headings, lists, quote, table and code block in the same order, in each of the
// sixteen languages. A line-based reading of the Markdown; it knows only the
// block forms the letters use. Exits non-zero and lists every fault it finds.
//
//   node ui/scripts/check-samples.mjs [samples folder]

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = process.argv[2] ?? path.join(here, "..", "src", "onboarding", "samples");

const LANGUAGES = [
  "ar", "de", "en", "es", "fr", "id", "ja", "ko",
  "ms", "pt-BR", "ru", "th", "tr", "vi", "zh-CN", "zh-TW",
];

// Languages written without spaces between words: their emphasis uses asterisks
// and their reading time counts characters rather than words.
const UNSPACED = new Set(["zh-CN", "zh-TW", "ja", "th"]);

const READING_SPEED = {
  en: 240, es: 230, fr: 230, "pt-BR": 230, id: 220, ms: 220, de: 210, ko: 200,
  ru: 200, tr: 190, ar: 180, vi: 300, "zh-CN": 400, "zh-TW": 400, ja: 500, th: 1000,
};

const HEADING_LEVELS = [1, 2, 3, 4, 2, 2, 2, 2];

// Where each letter says the quick settings card sits: the bottom corner at the
// end side of the page, which is the left in the right-to-left Arabic letter.
const CARD_CORNER = {
  en: "bottom-right corner", fr: "en bas à droite", de: "unten rechts",
  es: "esquina inferior derecha", "pt-BR": "canto inferior direito", ru: "правом нижнем углу",
  tr: "sağ alt köşe", id: "pojok kanan bawah", ms: "penjuru kanan bawah", vi: "góc dưới bên phải",
  "zh-CN": "右下角", "zh-TW": "右下角", ja: "右下", ko: "오른쪽 아래", th: "มุมขวาล่าง",
  ar: "أسفل اليسار",
};

/** Columns a text takes in a monospaced editor: wide East Asian letters take two, combining marks none. */
function displayWidth(text) {
  let width = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (/\p{M}/u.test(ch) || c === 0x200b) continue;
    const wide =
      (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
      (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
      (c >= 0xffe0 && c <= 0xffe6);
    width += wide ? 2 : 1;
  }
  return width;
}

/** Splits the letter into blocks: heading, fence, list, quote, table, rule and paragraph. */
function readBlocks(text) {
  const lines = text.split("\n");
  const blocks = [];
  let i = 0;
  const isBlank = (l) => l.trim() === "";
  const kindOf = (l) => {
    if (/^#{1,6}\s/.test(l)) return "heading";
    if (l.startsWith("```")) return "fence";
    if (/^---\s*$/.test(l)) return "rule";
    if (/^(\s*)(- |\d+\. )/.test(l)) return "list";
    if (l.startsWith(">")) return "quote";
    if (l.startsWith("|")) return "table";
    return "paragraph";
  };
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) { i++; continue; }
    const kind = kindOf(line);
    if (kind === "heading") {
      const m = /^(#+)\s+(.*)$/.exec(line);
      blocks.push({ kind, level: m[1].length, text: m[2].trim(), lines: [line] });
      i++;
    } else if (kind === "fence") {
      const body = [line];
      i++;
      while (i < lines.length && !lines[i].startsWith("```")) body.push(lines[i++]);
      if (i < lines.length) body.push(lines[i++]);
      blocks.push({ kind, info: line.slice(3).trim(), lines: body, closed: body.length > 1 && body.at(-1).startsWith("```") });
    } else if (kind === "rule") {
      blocks.push({ kind, lines: [line] });
      i++;
    } else {
      const body = [];
      while (i < lines.length && !isBlank(lines[i]) && kindOf(lines[i]) === kind) body.push(lines[i++]);
      blocks.push({ kind, lines: body });
    }
  }
  return blocks;
}

/** Emphasised phrases of a line, outside code spans and strong emphasis. */
function emphases(line, marker) {
  const plain = line.replace(/`[^`]*`/g, "").replace(/\*\*[^*]+\*\*/g, "").replace(/\]\([^)]*\)/g, "]");
  const found = [];
  const re = marker === "*" ? /(?<!\*)\*(?![\s*])([^*]+?)(?<!\s)\*(?!\*)/g : /(?<![\p{L}\p{N}_])_(?!\s)([^_]+?)(?<!\s)_(?![\p{L}\p{N}_])/gu;
  for (const m of plain.matchAll(re)) found.push(m[1]);
  return found;
}

function checkSample(code, text) {
  const faults = [];
  const fault = (what) => faults.push(`${code}: ${what}`);
  if (text.includes("\r")) fault("has CR line ends");
  // The rest reads the letter as the program opens it, with every line end made LF.
  text = text.replace(/\r\n?/g, "\n");
  if (!text.endsWith("\n")) fault("does not end with a line end");
  const blocks = readBlocks(text);
  if (blocks.length === 0) {
    fault("is empty");
    return faults;
  }
  const headings = blocks.filter((b) => b.kind === "heading");
  const levels = headings.map((h) => h.level);
  if (levels.join() !== HEADING_LEVELS.join()) {
    fault(`headings are levels ${levels.join(",")}, expected ${HEADING_LEVELS.join(",")}`);
    return faults;
  }
  if (blocks[0].kind !== "heading" || blocks[0].level !== 1 || blocks[0].text === "") fault("does not open with a titled level-one heading");

  // The blocks under each heading, up to the next heading.
  const sections = [];
  for (const b of blocks) {
    if (b.kind === "heading") sections.push({ heading: b, body: [] });
    else sections.at(-1).body.push(b);
  }
  const kinds = (s) => s.body.map((b) => b.kind).join(",");
  const expectKinds = (index, expected, label) => {
    if (kinds(sections[index]) !== expected) fault(`${label}: blocks are "${kinds(sections[index])}", expected "${expected}"`);
    return kinds(sections[index]) === expected;
  };

  if (expectKinds(0, "paragraph,paragraph", "opening")) {
    const first = sections[0].body[0].lines.join(" ");
    if (!/\*\*[^*]+\*\*$/.test(first)) fault("opening paragraph does not end in a bold passage");
    if (!sections[0].body[1].lines.join(" ").includes("Kavelu")) fault("second paragraph does not name the program");
    if (!sections[0].body[1].lines.join(" ").toLowerCase().includes(CARD_CORNER[code])) fault(`second paragraph does not place the card "${CARD_CORNER[code]}"`);
  }

  const marker = UNSPACED.has(code) ? "*" : "_";
  const other = marker === "*" ? "_" : "*";
  if (expectKinds(1, "paragraph,list", "starting section")) {
    const [para, list] = sections[1].body;
    const found = para.lines.flatMap((l) => emphases(l, marker));
    if (found.length !== 1) fault(`starting paragraph has ${found.length} phrases emphasised with "${marker}", expected 1`);
    const numbers = list.lines.map((l) => /^(\d+)\. \S/.exec(l)?.[1]);
    if (numbers.join() !== "1,2,3,4") fault(`numbered list reads ${numbers.join(",")}, expected 1,2,3,4`);
  }
  for (const b of blocks.filter((b) => b.kind === "paragraph" || b.kind === "list" || b.kind === "quote")) {
    for (const l of b.lines) {
      const body = l.replace(/^\s*(- (\[[ x]\] )?|\d+\. |>\s?)/, "");
      const stray = other === "_" ? /(^|[^\w])_[^_\s][^_]*_/u.test(body.replace(/`[^`]*`/g, "")) : emphases(body, other).length > 0;
      if (stray) fault(`emphasis written with "${other}": ${l}`);
    }
  }

  if (expectKinds(2, "list", "keeping section")) {
    const items = sections[2].body[0].lines;
    const shape = items.map((l) => (/^- \S/.test(l) ? "T" : /^ {2}- \S/.test(l) ? "N" : "?")).join("");
    if (shape !== "TNNTT") fault(`bullet list has the shape ${shape}, expected three items, the first with two nested`);
    for (const l of items.slice(1, 3)) if (!/[?？؟]$|[\u0E00-\u0E7F]$/.test(l.trim())) fault(`nested item is not a question: ${l}`);
  }

  expectKinds(3, "paragraph", "length section");

  if (expectKinds(4, "list", "task section")) {
    const items = sections[4].body[0].lines;
    const marks = items.map((l) => /^- \[([ x])\] \S/.exec(l)?.[1] ?? "?").join("");
    if (marks !== "x   ") fault(`task list marks are "${marks}", expected the first of four checked`);
    if (!(items[1] ?? "").toLowerCase().includes(CARD_CORNER[code])) fault(`second task does not place the theme "${CARD_CORNER[code]}"`);
  }

  if (expectKinds(5, "quote,paragraph", "quote section")) {
    const quote = sections[5].body[0].lines;
    const empty = quote.findIndex((l) => l.trim() === ">");
    if (empty < 1 || empty !== quote.length - 2) fault("block quote does not end with an empty quote line and the attribution");
    else if (!/1656/.test(quote.at(-1)) || !/XVI|16|十六|열여섯|السادسة عشرة/.test(quote.at(-1))) fault("attribution lacks the letter and year");
  }

  if (expectKinds(6, "table", "table section")) {
    const rows = sections[6].body[0].lines;
    if (rows.length !== 5) fault(`table has ${rows.length - 2} body rows, expected 3`);
    if (!/^\|\s*-{3,}\s*\|\s*-{3,}\s*\|\s*-{3,}\s*\|$/.test(rows[1] ?? "")) fault("table lacks a three-column delimiter row");
    const pipes = (row) => {
      const at = [];
      let col = 0;
      for (const ch of row) {
        if (ch === "|") at.push(col);
        col += displayWidth(ch);
      }
      return at.join(",");
    };
    for (const row of rows) {
      if (row.split("|").length !== 5) fault(`table row does not have three cells: ${row}`);
      if (pipes(row) !== pipes(rows[0])) fault(`table row is not padded to line up: ${row}`);
    }
  }

  // The code section runs to the end: its code block, the thematic break and the two closing paragraphs.
  if (expectKinds(7, "paragraph,fence,rule,paragraph,paragraph", "code section and close")) {
    const [para, fence, , struck, farewell] = sections[7].body;
    if (!para.lines.join(" ").includes("`git`")) fault("code paragraph lacks the inline code `git`");
    const program = fence.lines.join("\n");
    if (fence.info !== "js" || !fence.closed) fault('code block is not a closed fence marked "js"');
    if (!/function readingMinutes\(text\)/.test(program)) fault("code block does not define readingMinutes(text)");
    const counts = UNSPACED.has(code) ? /\.replace\(\/\\s\/g, ""\)/ : /\.split\(\/\\s\+\/\)/;
    if (!counts.test(program)) fault(`code block does not count ${UNSPACED.has(code) ? "characters" : "words"}`);
    if (!program.includes(`/ ${READING_SPEED[code]})`)) fault(`code block does not divide by ${READING_SPEED[code]}`);
    if (!program.includes("Math.max(1, Math.round(")) fault("code block does not round and answer at least 1");
    if (!/~~[^~\s][^~]*~~/.test(struck.lines.join(" "))) fault("paragraph after the rule has no struck-through phrase");
    if (!/\]\(https:\/\/commonmark\.org\/help\/\)/.test(farewell.lines.join(" "))) fault("last paragraph does not link to the CommonMark help");
  }
  return faults;
}

const faults = [];
for (const code of LANGUAGES) {
  const file = path.join(folder, `${code}.md`);
  if (!fs.existsSync(file)) {
    faults.push(`${code}: ${file} is missing`);
    continue;
  }
  faults.push(...checkSample(code, fs.readFileSync(file, "utf8")));
}
const extra = fs.readdirSync(folder).filter((f) => f.endsWith(".md") && !LANGUAGES.includes(f.slice(0, -3)));
for (const f of extra) faults.push(`${f}: not a sample of an interface language`);

if (faults.length > 0) {
  for (const f of faults) console.error(f);
  console.error(`check-samples: ${faults.length} fault(s)`);
  process.exit(1);
}
console.log(`check-samples: ${LANGUAGES.length} sample letters have the fixed structure`);
