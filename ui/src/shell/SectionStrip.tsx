/**
 * The strip over a document shown in sections: the line the section on
 * screen begins at, and the steps to the sections before and after it. A
 * step is disabled at its end of the document and while a section is on its
 * way, so a held click never asks for two.
 */
import { formatNumber } from "../i18n/format";
import { t } from "../i18n/translate";
import type { PageDirection } from "../session/documentSession";

/** What the strip reads of a paged document's session. */
export interface SectionedDocument {
  /** The first line of the section on screen, counted in the whole document from 1. */
  readonly startLine: number;
  /** Where the section that way begins, or null when there is none to step to now. */
  pageStart(direction: PageDirection): number | null;
}

export interface SectionStripProps {
  document: SectionedDocument;
  onPage(direction: PageDirection): void;
}

export function SectionStrip({ document, onPage }: SectionStripProps) {
  const step = (direction: PageDirection, label: string) => (
    <button
      type="button"
      className={`section-step section-${direction}`}
      disabled={document.pageStart(direction) === null}
      onClick={() => onPage(direction)}
    >
      {t(label)}
    </button>
  );
  const place = t("ui.largeSection", { line: formatNumber(document.startLine) });
  return (
    <div className="section-strip" role="group" aria-label={place}>
      <span className="section-place">{place}</span>
      <span className="section-space" />
      {step("previous", "ui.previousSection")}
      {step("next", "ui.nextSection")}
    </div>
  );
}
