/**
 * "Format JSON" for a whole JSON document: its text re-indented in the source
 * view as one change the writer can undo. Every token is written back as it
 * was found (see the code block's formatter, which this shares).
 */
import { LocalizedError } from "../services/errors";
import type { SourcePort } from "../session/editorPort";

/**
 * Re-indents the text of `port`. Invalid JSON rejects with "ui.jsonInvalid"
 * naming the line and column, and changes nothing; a text that ended with a
 * line break keeps one; nothing is written when the text is already formatted.
 * The caret goes back to the editor either way.
 */
export async function formatJsonDocument(port: SourcePort): Promise<void> {
  const { formatJson } = await import("../editor/rich/code/json");
  const text = port.text();
  const result = formatJson(text);
  port.focus();
  if (!result.ok) throw new LocalizedError("ui.jsonInvalid", { line: result.line, column: result.column });
  const formatted = /\n$/.test(text) ? `${result.text}\n` : result.text;
  if (formatted === text) return;
  port.view.dispatch({ changes: { from: 0, to: port.view.state.doc.length, insert: formatted }, userEvent: "input.format" });
}
