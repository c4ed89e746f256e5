/**
 * The rich blocks' part of the format list and its dialogs: the table
 * commands the table bar shows, the formula command, JSON re-indent, and the
 * dialogs for tables, pictures and code languages. Registered once, by the
 * module that puts the writing view together (`parts`).
 */
import type { EditorState } from "@milkdown/kit/prose/state";
import { LocalizedError } from "../../services/errors";
import { registerDialog, type WritingDialogProps } from "./dialogs";
import { registerFormatCommand } from "./pluggedCommands";
import { registerFormat } from "./blocks/format";
import { TABLE_COMMANDS, insertTable, runTableCommand } from "./tables/commands";
import { TableDialog } from "./tables/TableDialog";
import { ImageDialog } from "./images/ImageDialog";
import { CodeLanguageDialog } from "./code/CodeLanguageDialog";
import { codeBlockAt, setCodeLanguage, setCodeText } from "./code/keys";
import { formatJson } from "./code/json";
import { describe } from "./code/languages";
import { insertMath } from "./math/editing";

function TableWritingDialog({ controller, close }: WritingDialogProps) {
  const view = controller.view;
  return <TableDialog onInsert={(rows, columns) => runTableCommand(view, insertTable(rows, columns), (error) => { throw error; })} onCancel={close} />;
}

function ImageWritingDialog({ controller, close }: WritingDialogProps) {
  return <ImageDialog view={controller.view} documentId={controller.session.info.id} onClose={close} />;
}

function CodeWritingDialog({ controller, close }: WritingDialogProps) {
  const view = controller.view;
  const block = codeBlockAt(view.state);
  return (
    <CodeLanguageDialog
      current={block ? String(block.node.attrs.language ?? "") : ""}
      onChoose={(token) => {
        setCodeLanguage(token)(view.state, (tr) => view.dispatch(tr));
        view.focus();
      }}
      onClose={close}
    />
  );
}

/** Whether the caret is in a code block whose fence names JSON. */
function inJson(state: EditorState): boolean {
  const block = codeBlockAt(state);
  return !!block && describe(String(block.node.attrs.language ?? ""))?.name === "JSON";
}

let registered = false;

/** Plugs the rich blocks into the format list, the format operations and the dialogs; once. */
export function registerRichCommands(): void {
  if (registered) return;
  registered = true;
  registerDialog("table", TableWritingDialog);
  registerDialog("image", ImageWritingDialog);
  registerDialog("code", CodeWritingDialog);
  for (const [id, entry] of Object.entries(TABLE_COMMANDS)) {
    registerFormatCommand(id, ({ controller, state }) => ({
      disabled: !entry.available(state),
      run: () => void runTableCommand(controller.view, entry.command, (error) => controller.notify(error)),
    }));
  }
  for (const kind of ["rowBefore", "rowAfter", "columnBefore", "columnAfter", "deleteRow", "deleteColumn", "deleteTable"] as const) {
    const entry = TABLE_COMMANDS[`format.${kind}`]!;
    registerFormat(kind, (host) => runTableCommand(host.view, entry.command));
  }
  registerFormat("math", (host) => insertMath(host.view.state, (tr) => host.view.dispatch(tr)));
  registerFormatCommand("format.math", ({ controller, state }) => ({
    disabled: !insertMath(state),
    run: () => {
      const view = controller.view;
      insertMath(view.state, (tr) => view.dispatch(tr));
      view.focus();
    },
  }));
  registerFormatCommand("format.formatJson", ({ controller, state }) => {
    if (!inJson(state)) return null;
    return {
      run: () => {
        const view = controller.view;
        const block = codeBlockAt(view.state);
        if (!block) return;
        const result = formatJson(block.node.textContent);
        if (!result.ok) {
          controller.notify(new LocalizedError("ui.jsonInvalid", { line: String(result.line), column: String(result.column) }));
          return;
        }
        setCodeText(result.text)(view.state, (tr) => view.dispatch(tr));
        view.focus();
      },
    };
  });
}
