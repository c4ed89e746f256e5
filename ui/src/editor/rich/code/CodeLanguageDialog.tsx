import { useMemo, useState } from "react";
import { t } from "../../../i18n/translate";
import { currentLanguage } from "../../../i18n/catalog";
import { Dialog } from "../../../components/Dialog";
import { filterCommands } from "../../../commands/filter";
import type { Command } from "../../../commands/command";
import { codeLanguages, fenceToken } from "./languages";

/** At most this many names are offered at once. */
export const LANGUAGE_CHOICES = 40;

export interface CodeLanguageDialogProps {
  /** The block's language as its fence writes it. */
  current: string;
  /** Writes the chosen fence token ("" for plain text). */
  onChoose(token: string): void;
  onClose(): void;
}

/** The names a query offers: the first 40 in catalogue order for a blank query, else the 40 best by the palette's ranking. */
export function languageChoices(query: string, language: string): string[] {
  const rows: Command[] = codeLanguages.map((d) => ({ id: d.name, label: d.name, group: "format", aliases: [...d.alias], run: () => {} }));
  return filterCommands(rows, query, language).slice(0, LANGUAGE_CHOICES).map((c) => c.id);
}

/** The code-language picker: plain text first, then the catalogue's names; a name it does not know is still a legal fence. */
export function CodeLanguageDialog({ current, onChoose, onClose }: CodeLanguageDialogProps) {
  const [query, setQuery] = useState("");
  const language = currentLanguage();
  const names = useMemo(() => languageChoices(query, language), [query, language]);
  const selected = current.trim().toLowerCase();
  const title = t("ui.codeLanguage");
  return (
    <Dialog label={title} onClose={onClose}>
      {(close) => {
        const choose = (token: string) => {
          onChoose(token);
          close();
        };
        return (
          <form
            className="code-language-dialog"
            onSubmit={(event) => {
              event.preventDefault();
              choose(names[0] !== undefined ? fenceToken(names[0]) : query.trim());
            }}
          >
            <h2 className="dialog-title">{title}</h2>
            <div className="dialog-body">
              <input dir="ltr" aria-label={title} value={query} onChange={(e) => setQuery(e.target.value)} />
              <div role="listbox" aria-label={title}>
                <button type="button" role="option" aria-selected={selected === ""} onClick={() => choose("")}>
                  {t("ui.plainText")}
                </button>
                {names.map((name) => (
                  <button key={name} type="button" role="option" aria-selected={fenceToken(name) === selected} onClick={() => choose(fenceToken(name))}>
                    {name}
                  </button>
                ))}
              </div>
            </div>
            <div className="dialog-buttons">
              <button type="button" onClick={close}>
                {t("ui.cancel")}
              </button>
            </div>
          </form>
        );
      }}
    </Dialog>
  );
}
