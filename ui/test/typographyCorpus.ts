/**
 * Real text for the typography agreement and its benchmark, the same on every
 * run of one machine: paragraphs of Debian's own documentation for English
 * (and the French texts it carries), and for the other languages ICU's names
 * of every locale in that language (through the packaged ICU, as the engine's
 * benchmark reads them) with the onboarding sample letter written in it.
 */
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";

const SAMPLES = join(__dirname, "../src/onboarding/samples");

/** The blocks of a text: its paragraphs, blank lines between them. */
export function blocksOf(text: string): string[] {
  return text.replace(/\r\n?/g, "\n").split(/\n[ \t]*\n/).map((block) => block.trim()).filter((block) => block !== "");
}

function readable(path: string): string {
  try {
    if (!statSync(path).isFile() || statSync(path).size > 1 << 20) return "";
    const text = readFileSync(path, "utf8");
    return text.includes("\uFFFD") || text.includes("\0") ? "" : text;
  } catch {
    return "";
  }
}

/** Paragraphs of the licences and READMEs the system carries, in path order, up to about `bytes`. */
export function debianParagraphs(bytes: number): string[] {
  const files = readdirSync("/usr/share/common-licenses").sort().map((name) => join("/usr/share/common-licenses", name));
  for (const pkg of readdirSync("/usr/share/doc").sort()) {
    let names: string[] = [];
    try {
      names = readdirSync(join("/usr/share/doc", pkg)).sort();
    } catch {
      continue;
    }
    for (const name of names) if (name.startsWith("README") && !name.endsWith(".gz")) files.push(join("/usr/share/doc", pkg, name));
  }
  const out: string[] = [];
  let size = 0;
  for (const file of files) {
    for (const block of blocksOf(readable(file))) {
      out.push(block);
      size += block.length;
      if (size >= bytes) return out;
    }
  }
  return out;
}

/** ICU's names of every locale in one language, eight to a line: one block per line. */
export function displayNames(lang: string): string[] {
  const script = `import icu, sys
display = icu.Locale(sys.argv[1])
names = [str(l.getDisplayName(display)) for l in icu.Locale.getAvailableLocales().values()]
names.sort()
for i in range(0, len(names), 8): print(" ".join(names[i:i + 8]))`;
  return execFileSync("/usr/bin/python3", ["-c", script, lang], { encoding: "utf8", maxBuffer: 16 << 20 }).split("\n").filter((line) => line !== "");
}

const FRENCH_MANUAL = "/usr/share/texlive/texmf-dist/doc/latex/latex2e-help-texinfo-fr/latex2e-fr.txt.gz";
const RAISED = /(?<![\p{L}\p{N}])(\d+(?:e|er|re)s?|[IVX]+e|Mmes?|Mlles?|Drs?|n°)(?![\p{L}\p{N}])/u;

/**
 * French text the system carries: TeX Live's README, GnuPG's help, and the French
 * LaTeX manual's first paragraphs with every later one that holds an ordinal.
 */
export function frenchProse(bytes: number): string[] {
  const out = ["/usr/share/texlive/readme-txt.dir/README.FR", "/usr/share/gnupg/help.fr.txt"].flatMap((file) => blocksOf(readable(file)));
  let manual = "";
  try {
    manual = gunzipSync(readFileSync(FRENCH_MANUAL)).toString("utf8");
  } catch {
    return out;
  }
  let size = 0;
  for (const block of blocksOf(manual)) {
    if (size < bytes || RAISED.test(block)) out.push(block);
    size += block.length;
  }
  return out;
}

/** The blocks of the onboarding sample letter of an interface language. */
export function sampleBlocks(file: string): string[] {
  return blocksOf(readFileSync(join(SAMPLES, `${file}.md`), "utf8"));
}

/** Japanese text with ruby written into it: after each run of kanji, in turn, each of the three notations. */
export function withRubies(blocks: readonly string[]): string[] {
  let k = 0;
  return blocks.map((block) =>
    block.replace(/[\u3005\u4e00-\u9fff]+/g, (base) => {
      const chars = [...base];
      switch (k++ % 3) {
        case 0:
          return `${base}《かな》`;
        case 1:
          return `｜${base}《ルビ》`;
        default:
          return `{${base}|${chars.map(() => "よ").join("|")}}`;
      }
    }),
  );
}

// Pieces the typography rules react to, mixed at random into blocks the rules must
// agree on too: quotes, dashes, stops, spaces of every kind, addresses, words the
// languages bind or raise, ruby notation, Thai, and characters beyond the Basic
// Multilingual Plane.
const PIECES = [
  '"', "'", "-", "--", "---", ".", "...", " ", " ", " ", "\n", "a", "b", "Z", "é", "word", "в", "Москве", "и", "бы", "1", "10",
  "2026", "000", "123", "г.", "%", "км", "?", "!", "?!", "¿", "¡", ":", ";", "«", "»", "„", "(", ")", "[", "https://x.org/a", "www.", "mailto:",
  "\ufffc", "\u00a0", "\u202f", "\u2009", "—", "–", "z. B.", "Z. B.", "n°", "nº", "1er", "2e", "XIXe", "Mme", "漢字《かな》", "｜", "|",
  "{", "}", "《", "》", "ภาษาไทย", "ไปๆ", "\u200b", "😀", "𝐱", "שלום", "׳", "İ", "ı",
];

/** Pieces of figures, units, short words and dashes, dense enough to meet the bindings and ranges often. */
export const FIGURE_PIECES = ["1", "10", "2026", "000", "123", " ", " ", " ", "г.", "%", "км", "в", "и", "бы", "-", "—", "---", "\n", "a", "(", "\u00a0"];

/** `count` blocks of pieces mixed by a fixed seed, so every run reads the same blocks. */
export function mixedBlocks(count: number, seed: number, pieces: readonly string[] = PIECES): string[] {
  let state = seed >>> 0;
  const next = (below: number) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
  return Array.from({ length: count }, () => Array.from({ length: 1 + next(30) }, () => pieces[next(pieces.length)]).join(""));
}
