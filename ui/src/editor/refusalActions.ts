/**
 * What the notice of a document the writing view refused offers: go to the
 * refused line in the source view and, for a table row wider than its
 * header, turn its surplus cells into text of the last kept cell.
 */
import { t } from "../i18n/translate";
import type { DocumentSession } from "../session/documentSession";
import { rewriteSourceLine, selectSourceLine } from "./landing";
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
        const view = session.sourceView?.view;
        if (!view) return;
        selectSourceLine(view, local());
        view.focus();
      },
    },
  ];
  if (refusal.reason === "tableExtraCells" && refusal.detail) {
    actions.push({
      label: t("ui.sourceEscapeCells"),
      run: () => {
        const view = session.sourceView?.view;
        if (view) rewriteSourceLine(view, local(), (text) => escapeSurplusCells(text, Number(refusal.detail)));
      },
    });
  }
  return actions;
}
