/**
 * The Markdown of two blog editors: Habr's, which reads Markdown but neither
 * a Markdown table nor a footnote (tables go as its HTML, footnotes in
 * brackets), and Viblo's, which shows every line break inside a paragraph
 * (wraps are joined, hard breaks written bare, footnotes in brackets).
 */
import { Fragment, type Node as ProseNode, type Slice } from "@milkdown/kit/prose/model";
import { unwrap, type RichContext } from "./context";
import { blockHtml } from "./html";
import { bracketNotes } from "./notes";

/** Writes a run of blocks as Markdown, the way a copy writes a slice. */
export type MarkdownWriter = (content: Fragment) => string;

/** Habr's Markdown of a slice: runs of blocks as Markdown, each table as its HTML. */
export function habrMarkdown(slice: Slice, context: RichContext, write: MarkdownWriter): string {
  const content = bracketNotes(unwrap(slice), context);
  const parts: string[] = [];
  let run: ProseNode[] = [];
  const flush = () => {
    if (run.length === 0) return;
    const text = write(Fragment.fromArray(run));
    if (text !== "") parts.push(text);
    run = [];
  };
  content.forEach((node) => {
    if (node.type.name === "table") {
      flush();
      parts.push(blockHtml(node, context));
    } else run.push(node);
  });
  flush();
  return parts.join("\n\n");
}

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;
const LEAF = "\ufffc";
const WRAP = "\n";

const isWrap = (node: ProseNode) => node.type.name === "hardbreak" && node.attrs.isInline === true;
const isHardBreak = (node: ProseNode) => node.type.name === "hardbreak" && node.attrs.isInline !== true;

/**
 * Viblo's form of one paragraph: a wrap (a soft line break, or a line feed in
 * its text) is dropped, with a space in its place only between two characters
 * that are neither Han nor kana when the one before is no space; a typed line
 * break is written bare, which Viblo shows as a break.
 */
function joinWraps(block: ProseNode): ProseNode {
  // The paragraph's characters, every wrap a line feed and every other leaf a stand-in.
  let flat = "";
  block.forEach((node) => {
    flat += node.isText ? node.text! : isWrap(node) ? WRAP : LEAF;
  });
  if (!flat.includes(WRAP) && !block.content.content.some(isHardBreak)) return block;
  const schema = block.type.schema;
  const spaced = (at: number) => {
    const before = flat[at - 1];
    const after = flat[at + 1];
    return before !== undefined && after !== undefined && before !== LEAF && after !== LEAF && before !== WRAP && after !== WRAP &&
      !CJK.test(before) && !CJK.test(after) && !/\s/.test(before);
  };
  const nodes: ProseNode[] = [];
  let at = 0;
  block.forEach((node) => {
    if (node.isText) {
      const text = node.text!;
      let out = "";
      for (let i = 0; i < text.length; i++) {
        if (text[i] !== WRAP) out += text[i];
        else if (spaced(at + i)) out += " ";
      }
      at += text.length;
      if (out !== "") nodes.push(schema.text(out, node.marks));
      return;
    }
    if (isWrap(node)) {
      if (spaced(at)) nodes.push(schema.text(" ", node.marks));
    } else if (isHardBreak(node)) nodes.push(node.type.create({ ...node.attrs, isInline: true }, null, node.marks));
    else nodes.push(node);
    at += 1;
  });
  return block.copy(Fragment.fromArray(nodes));
}

const KEPT = new Set(["table", "code_block", "raw_block"]);

function viblo(fragment: Fragment): Fragment {
  const nodes: ProseNode[] = [];
  fragment.forEach((node) => {
    if (KEPT.has(node.type.name) || node.type.spec.code) nodes.push(node);
    else if (node.isTextblock) nodes.push(joinWraps(node));
    else if (node.isInline || node.isLeaf) nodes.push(node);
    else nodes.push(node.copy(viblo(node.content)));
  });
  return Fragment.fromArray(nodes);
}

/** Viblo's Markdown of a slice: wraps joined outside cells and code, hard breaks bare, notes in brackets. */
export function vibloMarkdown(slice: Slice, context: RichContext, write: MarkdownWriter): string {
  const content = bracketNotes(unwrap(slice), context);
  if (content.firstChild?.isInline) {
    const paragraph = content.firstChild.type.schema.nodes.paragraph!;
    return write(Fragment.from(joinWraps(paragraph.create(null, content))));
  }
  return write(viblo(content));
}
