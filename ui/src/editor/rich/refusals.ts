/**
 * What the writing view refuses and why: its limits of size, line length, blocks and
 * nesting, the quick measure of a text against them before any parse, the first node
 * it cannot keep, and the words of each refusal's notice.
 */
import type { Nodes, Root, Table } from "mdast";
import { LocalizedError, type MessageValues } from "../../services/errors";
import { t } from "../../i18n/translate";
import { formatNumber } from "../../i18n/format";
import { LONG_LINE_LIMIT } from "../longLines";
import { lineOf, unkept, type Reason, type Refusal } from "./keptSyntax";
import { canonical } from "./blockMeaning";

/** Past this many UTF-16 code units the writing view refuses a document (and a paste). */
export const RICH_LIMIT = 1024 * 1024;
/** Past this many top-level blocks the writing view refuses a document. */
export const BLOCK_LIMIT = 2000;

export interface Budget {
  characters: number;
  blocks: number;
  longest: number;
  longestAt: number;
  pastLimitAt: number;
  /** The most quotes one line opens, and the first line that opens that many. */
  deepest: number;
  deepestAt: number;
}

/**
 * The most quotes one inside another the writing view reads: each level is a level of
 * the reader's and the editor's recursion, and a quote thousands deep ran the page out
 * of stack. Far past anything written by hand.
 */
export const NESTING_LIMIT = 100;

/** How many quotes the line opens: its run of ">" markers, each with up to three spaces before it. */
function quoteDepth(line: string): number {
  let depth = 0;
  let at = 0;
  for (;;) {
    let mark = at;
    while (mark < line.length && mark - at < 3 && line[mark] === " ") mark++;
    if (line[mark] !== ">") return depth;
    depth++;
    at = mark + 1;
  }
}

const REASON_KEYS: Record<Reason, string> = {
  tableExtraCells: "ui.sourceReasonTableExtraCells",
  codeInfo: "ui.sourceReasonCodeInfo",
  nestedDefinition: "ui.sourceReasonNestedDefinition",
  quoteReference: "ui.sourceReasonQuoteReference",
  html: "ui.sourceReasonHtml",
  longLine: "ui.sourceReasonLongLine",
  tooManyBlocks: "ui.sourceReasonTooManyBlocks",
  tooDeep: "ui.sourceReasonTooDeep",
  unsupported: "ui.sourceReasonUnsupported",
  other: "ui.sourceReasonOther",
};

const SYNTAX_KEYS: Record<string, string> = {
  footnoteDefinition: "ui.syntaxFootnote",
  footnoteReference: "ui.syntaxFootnote",
  definition: "ui.syntaxLinkDefinition",
  linkReference: "ui.syntaxReferenceLink",
  imageReference: "ui.syntaxReferenceImage",
  math: "ui.rawMath",
};

/** The writing view cannot keep this document: the notice's message, and where and why when it names one place. */
export class SourceRequired extends LocalizedError {
  constructor(
    key: string,
    values: MessageValues = {},
    readonly at?: Refusal,
    readonly budget?: Budget & { missed: number },
  ) {
    super(key, values);
    this.name = "SourceRequired";
  }
}

/** The notice's sentence for a refusal that names one place; null for any other error. */
export function refusalText(error: unknown): string | null {
  if (!(error instanceof SourceRequired) || !error.at) return null;
  const { line, reason, detail } = error.at;
  const values: Record<string, string> = {};
  if (detail !== undefined) {
    if (/^\d+$/.test(detail)) values.n = formatNumber(Number(detail));
    values.detail = SYNTAX_KEYS[detail] ? t(SYNTAX_KEYS[detail]!) : detail;
  }
  return t("ui.sourceAt", { line, reason: t(REASON_KEYS[reason], values) });
}

const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const CONTAINER_OPEN = /^:{3,}[ \t]*[^\s:]/;
const CONTAINER_CLOSE = /^:{3,}[ \t]*$/;

/** The quick measure, one pass over the lines before any parse. */
export function measure(input: string): Budget {
  const budget: Budget = { characters: input.length, blocks: 0, longest: 0, longestAt: 0, pastLimitAt: 0, deepest: 0, deepestAt: 0 };
  if (input.length > RICH_LIMIT) return budget;
  let formula: string | null = null;
  let container = 0;
  let fence: string | null = null;
  let inBlock = false;
  let lastWasItem = false;
  let number = 0;
  for (let at = 0; at <= input.length; ) {
    const end = input.indexOf("\n", at);
    const stop = end < 0 ? input.length : end;
    const line = input.slice(at, stop);
    at = stop + 1;
    number++;
    if (line.length > budget.longest) {
      budget.longest = line.length;
      budget.longestAt = number;
    }
    const trimmed = line.trim();
    if (line.includes(">")) {
      const depth = quoteDepth(line);
      if (depth > budget.deepest) {
        budget.deepest = depth;
        budget.deepestAt = number;
      }
    }
    if (formula !== null) {
      if (trimmed.endsWith(formula)) formula = null;
    } else if (container > 0) {
      if (CONTAINER_OPEN.test(trimmed)) container++;
      else if (CONTAINER_CLOSE.test(trimmed)) container--;
    } else if (fence !== null) {
      if (trimmed.startsWith(fence) && /^(`+|~+)$/.test(trimmed)) fence = null;
    } else if (trimmed === "") {
      inBlock = false;
    } else {
      if (!inBlock && line[0] !== " " && line[0] !== "\t") {
        const item = LIST_ITEM.test(line);
        if (!(item && lastWasItem)) {
          budget.blocks++;
          if (budget.blocks === BLOCK_LIMIT + 1) budget.pastLimitAt = number;
        }
        lastWasItem = item;
      }
      inBlock = true;
      const bare = line.replace(/\s+$/, "");
      if (line.startsWith("$$") || line.startsWith("\\[")) {
        const closer = line.startsWith("$$") ? "$$" : "\\]";
        if (!(bare.length > 2 && bare.slice(2).endsWith(closer))) formula = closer;
      } else if (CONTAINER_OPEN.test(line)) container = 1;
      else {
        const open = /^ {0,3}(`{3,}|~{3,})/.exec(line);
        if (open) fence = open[1]!;
      }
    }
    if (end < 0) break;
  }
  return budget;
}

/** The refusal for size, or null when the budget is within every limit. */
export function overBudget(budget: Budget): SourceRequired | null {
  if (budget.characters > RICH_LIMIT) return new SourceRequired("ui.sourceCharacters", {}, undefined, { ...budget, missed: 0 });
  if (budget.longest > LONG_LINE_LIMIT) {
    return new SourceRequired("ui.sourceLongLine", {}, { line: budget.longestAt, reason: "longLine", detail: String(budget.longest) }, { ...budget, missed: 0 });
  }
  if (budget.deepest > NESTING_LIMIT) {
    return new SourceRequired("ui.sourceNesting", {}, { line: budget.deepestAt, reason: "tooDeep", detail: String(budget.deepest) }, { ...budget, missed: 0 });
  }
  return null;
}

/**
 * Whether `input` is within the limits of size and line length, as the quick
 * measure finds (`overBudget` of `measure` refuses nothing), without its pass
 * over the lines' syntax.
 */
export function withinSize(input: string): boolean {
  if (input.length > RICH_LIMIT) return false;
  for (let at = 0; ; ) {
    const end = input.indexOf("\n", at);
    if ((end < 0 ? input.length : end) - at > LONG_LINE_LIMIT) return false;
    if (end < 0) return true;
    at = end + 1;
  }
}

/** Whether a document refused before might pass now. */
export function mightFit(refusal: unknown, input: string): boolean {
  if (!(refusal instanceof SourceRequired) || !refusal.budget) return true;
  const budget = measure(input);
  return budget.characters <= RICH_LIMIT && budget.longest <= LONG_LINE_LIMIT && budget.deepest <= NESTING_LIMIT && budget.blocks + refusal.budget.missed <= BLOCK_LIMIT;
}

/** Refuses the document at the first node the writing view cannot keep. */
export function validate(tree: Root): void {
  const found = unkept(tree);
  if (!found) return;
  const syntax = found.type ? (SYNTAX_KEYS[found.type] ? t(SYNTAX_KEYS[found.type]!) : found.type) : undefined;
  throw new SourceRequired(found.key, syntax === undefined ? {} : { syntax }, found.at);
}

/** The nodes from `a` down to the deepest that still holds the difference from `b`. */
function trail(a: Nodes, b: Nodes | undefined, path: Nodes[] = []): Nodes[] {
  path.push(a);
  if (!b || !("children" in a) || !("children" in b) || a.type !== b.type) return path;
  const x = a.children as Nodes[];
  const y = b.children as Nodes[];
  for (let i = 0; i < x.length; i++) {
    if (JSON.stringify(canonical(x[i]!)) !== JSON.stringify(y[i] ? canonical(y[i]!) : null)) return trail(x[i]!, y[i], path);
  }
  return path;
}

/** Where and why a block that does not come back the same refuses the document. */
export function roundtripRefusal(read: Nodes, back: Nodes | undefined): Refusal {
  const fallback: Refusal = { line: lineOf(read), reason: "other" };
  const nodes = trail(read, back);
  const table = nodes.find((n): n is Table => n.type === "table");
  if (table) {
    const width = table.children[0]?.children.length ?? 0;
    const row = table.children.find((r) => r.children.length > width);
    if (row) return { line: lineOf(row), reason: "tableExtraCells", detail: String(row.children.length - width) };
  }
  const withLine = [...nodes].reverse().find((n) => n.position);
  const line = withLine ? lineOf(withLine) : fallback.line;
  for (const node of nodes) {
    if (node.type === "code" && node.meta) return { line: lineOf(node), reason: "codeInfo", detail: node.meta };
    if (node.type === "definition") return { line, reason: "nestedDefinition" };
  }
  const leaf = nodes[nodes.length - 1];
  if (leaf?.type === "html" && /\n[ \t]*>/.test(leaf.value)) return { line: lineOf(leaf), reason: "quoteReference" };
  if (nodes.some((n) => n.type === "html")) return { line, reason: "html" };
  return { line, reason: "other" };
}
