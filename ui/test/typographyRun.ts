/**
 * The writing view's typography modules over a corpus, as plain Node runs them
 * once bundled (esbuild, ESM, JSON loader): blocks in on standard input as
 * JSON, every module's answer for each block out on standard output, all in
 * UTF-16 offsets. The agreement test sets these beside the engine's answers.
 *
 *   in:  { "rulesTags": [tag…], "blocks": [{ "lang", "text" }…] }
 *   out: { "rules": { tag: record|null }, "blocks": [{ typographic, softHyphens, superscripts, rubies, rubyPlain, thaiBreaks }…] }
 */
import { quoteMarks, typographic } from "../src/document/quotes";
import { rubies, rubyPlain } from "../src/document/ruby";
import { superscripts } from "../src/document/superscripts";
import { thaiBreaks } from "../src/document/thaiSegments";
import { ready, softHyphens } from "../src/typography/hyphenate";
import { languageRules } from "../src/typography/languages";

interface Corpus {
  rulesTags: string[];
  blocks: { lang: string; text: string }[];
}

async function answer(corpus: Corpus) {
  const rules = Object.fromEntries(corpus.rulesTags.map((tag) => [tag, languageRules(tag)]));
  const blocks = [];
  for (const { lang, text } of corpus.blocks) {
    const marks = quoteMarks(lang);
    const hyphenator = await ready(lang);
    const raised = languageRules(lang)?.superscripts;
    blocks.push({
      typographic: marks ? typographic(text, marks) : text,
      softHyphens: hyphenator ? softHyphens(text, hyphenator) : [],
      superscripts: raised ? superscripts(text, raised) : [],
      rubies: rubies(text),
      rubyPlain: rubyPlain(text),
      thaiBreaks: thaiBreaks(text),
    });
  }
  return { rules, blocks };
}

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  void answer(JSON.parse(input) as Corpus).then((out) => process.stdout.write(JSON.stringify(out)));
});
