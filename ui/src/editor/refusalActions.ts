/**
 * What the notice of a document the writing view refused offers: go to the
 * refused line in the source view and, for a table row wider than its
 * header, turn its surplus cells into text of the last kept cell.
 */
import { t } from "../i18n/translate";
import type { DocumentSession } from "../session/documentSession";
import { escapeSurplusCells } from "./surplusCells";

/** The place and reason of a refusal, in the whole document's lines. */
export interface RefusedPlace {
  line: number;
  reason: string;
  detail?: string;
}

export interface RefusalAction {
  label: string;
  run(): void;
}

export function refusalActions(session: DocumentSession, refusal: RefusedPlace | null): RefusalAction[] {
  if (!refusal) return [];
  const local = () => refusal.line - session.startLine + 1;
  const actions: RefusalAction[] = [
    {
      label: t("ui.sourceGoTo"),
      run: () => {
        const port = session.sourceView;
        if (!port) return;
        port.selectLine(local());
        port.focus();
      },
    },
  ];
  if (refusal.reason === "tableExtraCells" && refusal.detail) {
    actions.push({
      label: t("ui.sourceEscapeCells"),
      run: () => {
        session.sourceView?.rewriteLine(local(), (text) => escapeSurplusCells(text, Number(refusal.detail)));
      },
    });
  }
  return actions;
}
