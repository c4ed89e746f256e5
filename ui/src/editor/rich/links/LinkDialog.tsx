/**
 * The link dialog: inserts, changes or removes the link at the selection,
 * offering the document's headings as "#anchor" targets while the address is
 * empty or starts with "#". An address the writing view's check refuses
 * (a script or data address) cannot be inserted.
 */
import { useMemo, useRef, useState } from "react";
import { Dialog } from "../../../components/Dialog";
import { documentLanguage } from "../../../i18n/document";
import { t } from "../../../i18n/translate";
import { foldCase } from "../../../typography/languages";
import { safeUrl } from "../address";
import { format } from "../blocks/format";
import { selectedLink } from "../blocks/formats";
import type { WritingDialogProps } from "../dialogs";
import { headingsOf, type HeadingPlace } from "../headings";

/** How far a heading of level n is indented in the list: (n − 1) × step + base. */
const INDENT_STEP = 12;
const INDENT_BASE = 8;

/** The headings offered for an address: while it is empty or starts with "#", those whose anchor or text holds what follows. */
export function offeredHeadings(headings: readonly HeadingPlace[], address: string, lang: string): HeadingPlace[] {
  if (address !== "" && !address.startsWith("#")) return [];
  const fold = (text: string) => foldCase(text, lang);
  const wanted = fold(address.slice(1));
  return headings.filter((h) => fold(h.anchor).includes(wanted) || fold(h.text).includes(wanted));
}

export function LinkDialog({ controller, close }: WritingDialogProps) {
  const view = controller.view;
  const opened = useMemo(() => selectedLink(view.state), [view]);
  const noted = useRef({ doc: view.state.doc, selection: view.state.selection });
  const [address, setAddress] = useState(opened?.href ?? "");
  const [active, setActive] = useState(-1);
  const headings = useMemo(() => headingsOf(view.state.doc), [view]);
  const lang = documentLanguage(controller.session.info);
  const offered = offeredHeadings(headings, address, lang);
  const allowed = safeUrl(address);

  // The link goes where the selection was when the dialog opened, as long as the document is the same.
  const restore = () => {
    if (view.state.doc === noted.current.doc && !view.state.selection.eq(noted.current.selection)) {
      view.dispatch(view.state.tr.setSelection(noted.current.selection));
    }
  };
  const apply = (done: () => void) => {
    if (!allowed) return;
    restore();
    format(controller, "link", address.trim());
    done();
  };
  const choose = (heading: HeadingPlace) => {
    setAddress(`#${heading.anchor}`);
    setActive(-1);
  };

  return (
    <Dialog label={t("ui.insertLink")} size="medium" onClose={close}>
      {(leave) => (
        <form
          className="link-dialog"
          onSubmit={(event) => {
            event.preventDefault();
            const heading = active >= 0 ? offered[active] : undefined;
            if (heading) choose(heading);
            else apply(leave);
          }}
        >
          <h2 className="dialog-title">{t("ui.link")}</h2>
          <label className="dialog-body">
            <span>{t("ui.address")}</span>
            <input
              dir="ltr"
              aria-label={t("ui.address")}
              value={address}
              role="combobox"
              aria-expanded={offered.length > 0}
              aria-controls="link-headings"
              aria-activedescendant={active >= 0 ? `link-heading-${active}` : undefined}
              onChange={(event) => {
                setAddress(event.target.value);
                setActive(-1);
              }}
              onKeyDown={(event) => {
                if (offered.length === 0 || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
                event.preventDefault();
                // The field counts as one more place, where no heading is chosen.
                const places = offered.length + 1;
                const now = active + 1;
                const next = (now + (event.key === "ArrowDown" ? 1 : -1) + places) % places;
                setActive(next - 1);
              }}
            />
          </label>
          {offered.length > 0 && (
            <ul id="link-headings" className="link-headings" role="listbox" aria-label={t("ui.linkHeadings")}>
              {offered.map((heading, i) => (
                <li
                  key={`${heading.position}`}
                  id={`link-heading-${i}`}
                  role="option"
                  aria-selected={i === active}
                  data-anchor={heading.anchor}
                  style={{ paddingInlineStart: (heading.level - 1) * INDENT_STEP + INDENT_BASE }}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => choose(heading)}
                >
                  {heading.text}
                </li>
              ))}
            </ul>
          )}
          <div className="dialog-buttons">
            {opened && (
              <button
                type="button"
                onClick={() => {
                  restore();
                  format(controller, "link", "");
                  leave();
                }}
              >
                {t("ui.removeLink")}
              </button>
            )}
            <button type="button" onClick={leave}>
              {t("ui.cancel")}
            </button>
            <button type="submit" className="primary" disabled={!allowed}>
              {t("ui.insert")}
            </button>
          </div>
        </form>
      )}
    </Dialog>
  );
}
