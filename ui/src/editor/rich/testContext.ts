/** A writing editor's Markdown context for tests and benchmarks, built once on a detached element. */
import { buildEditor, markdownContext, type MarkdownContext } from "./context";

let made: Promise<MarkdownContext> | null = null;

export function testContext(): Promise<MarkdownContext> {
  made ??= buildEditor({ root: document.createElement("div") }).then((editor) => editor.action(markdownContext));
  return made;
}
