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
  const open: { mark: Mark; close: string }[] = [];
  fragment.forEach((node) => {
    const wanted = node.marks.filter((mark) => tags(mark) !== null);
    let kept = 0;
    while (kept < open.length && wanted.some((mark) => mark.eq(open[kept]!.mark))) kept++;
    while (open.length > kept) out += open.pop()!.close;
    for (const mark of wanted) {
      if (open.some((o) => o.mark.eq(mark))) continue;
      const t = tags(mark)!;
      out += t.open;
      open.push({ mark, close: t.close });
    }
    out += leaf(node);
  });
  while (open.length > 0) out += open.pop()!.close;
  return out;
}
