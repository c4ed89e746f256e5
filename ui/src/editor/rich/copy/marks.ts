/**
 * Marks written as nested open and close tags over a run of inline nodes,
 * always well formed whatever order the marks were applied in: between two
 * neighbours the open tags are closed back to the longest run of them the
 * next node still carries, and the marks it adds are opened inside those.
 */
import type { Fragment, Mark, Node as ProseNode } from "@milkdown/kit/prose/model";

export interface MarkTags {
  open: string;
  close: string;
}

/** The run's text: each leaf written by `leaf`, inside the tags `tags` gives its marks (null writes nothing for a mark). */
export function writeMarked(fragment: Fragment, tags: (mark: Mark) => MarkTags | null, leaf: (node: ProseNode) => string): string {
  let out = "";
  // The open marks and their close tags, outermost first.
  const open: Mark[] = [];
  const closes: string[] = [];
  // The marks of the node at hand that write tags, and those tags: each mark asked once.
  const wanted: Mark[] = [];
  const wantedTags: MarkTags[] = [];
  for (let i = 0, count = fragment.childCount; i < count; i++) {
    const node = fragment.child(i);
    const marks = node.marks;
    let size = 0;
    for (let m = 0; m < marks.length; m++) {
      const t = tags(marks[m]!);
      if (t === null) continue;
      wanted[size] = marks[m]!;
      wantedTags[size] = t;
      size++;
    }
    let kept = 0;
    while (kept < open.length && among(wanted, size, open[kept]!)) kept++;
    while (open.length > kept) {
      open.pop();
      out += closes.pop()!;
    }
    for (let w = 0; w < size; w++) {
      const mark = wanted[w]!;
      if (among(open, open.length, mark)) continue;
      out += wantedTags[w]!.open;
      open.push(mark);
      closes.push(wantedTags[w]!.close);
    }
    out += leaf(node);
  }
  while (closes.length > 0) out += closes.pop()!;
  return out;
}

/** Whether one of the first `size` marks equals `mark`. */
function among(marks: readonly Mark[], size: number, mark: Mark): boolean {
  for (let k = 0; k < size; k++) if (marks[k]!.eq(mark)) return true;
  return false;
}
