import { useState } from "react";
import { t } from "../../../i18n/translate";
import { Dialog } from "../../../components/Dialog";
import { errorMessage } from "../../../services/errors";

export interface TableDialogProps {
  /** Makes the table; a failure (over the cell limit, say) is thrown and shown, and the dialog stays. */
  onInsert(rows: number, columns: number): boolean;
  onCancel(): void;
}

/** The insert-table dialog: rows (header included) and columns; it closes only once the table is in. */
export function TableDialog({ onInsert, onCancel }: TableDialogProps) {
  const [rows, setRows] = useState("3");
  const [columns, setColumns] = useState("3");
  const [failure, setFailure] = useState("");
  const title = t("ui.insertTable");
  return (
    <Dialog label={title} onClose={onCancel}>
      {(close) => (
        <form
          className="table-dialog"
          onSubmit={(event) => {
            event.preventDefault();
            try {
              if (onInsert(Number(rows), Number(columns))) close();
            } catch (error) {
              setFailure(errorMessage(error));
            }
          }}
        >
          <h2 className="dialog-title">{title}</h2>
          <div className="dialog-body">
            <label>
              <span>{t("ui.rowsHint")}</span>
              <input type="number" min={2} max={100} aria-label={t("ui.rows")} value={rows} onChange={(e) => setRows(e.target.value)} />
            </label>
            <label>
              <span>{t("ui.columns")}</span>
              <input type="number" min={1} max={30} aria-label={t("ui.tableColumns")} value={columns} onChange={(e) => setColumns(e.target.value)} />
            </label>
            {failure && <p className="dialog-error" role="alert">{failure}</p>}
          </div>
          <div className="dialog-buttons">
            <button type="button" onClick={close}>
              {t("ui.cancel")}
            </button>
            <button type="submit" className="primary">
              {t("ui.insert")}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
