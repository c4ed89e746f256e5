/**
 * The licence folds of the advanced part: the faces the front end carries, and
 * the hyphenation pattern sets and word lists of the typography rules. Nothing
 * is built (or, for the pattern sets, loaded) until a fold is opened.
 */
import { useEffect, useState } from "react";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { patternSet, patternSets, type PatternSet } from "../typography/hyphenate";
import { fontLicenses, wordListLicences } from "../typography/licences";
import { Disclosure } from "./Disclosure";
import { languageName } from "./languageChecks";

export function FontLicenses() {
  return (
    <Disclosure label={t("ui.fontLicense")} className="font-licences">
      {() => (
        <>
          <p className="hint">{t("ui.fontLicenseHint")}</p>
          {fontLicenses.map((licence) => (
            <Disclosure key={licence.name} label={`${licence.name} · OFL 1.1`}>
              <pre className="licence-text">{licence.text}</pre>
            </Disclosure>
          ))}
        </>
      )}
    </Disclosure>
  );
}

/** A pattern set's title language: "de-1996" reads as German (1996), "en-gb" as British English. */
export function patternSetName(name: string, interfaceLanguage: string): string {
  const [language, rest] = name.split("-");
  if (rest && /^\d{4}$/.test(rest)) return `${languageName(language!, interfaceLanguage)} (${rest})`;
  return languageName(rest ? `${language}-${rest.toUpperCase()}` : language!, interfaceLanguage);
}

/** A pattern set's licence text: its copyright, its notice and its source, apart by blank lines. */
export function patternLicenceText(set: Pick<PatternSet, "copyright" | "notice" | "source">): string {
  return [set.copyright, set.notice, set.source].filter((part) => part.trim() !== "").join("\n\n");
}

function PatternSetList() {
  const [sets, setSets] = useState<{ name: string; set: PatternSet }[] | null>(null);
  useEffect(() => {
    let live = true;
    Promise.all(patternSets.map((name) => patternSet(name).then((set) => ({ name, set })))).then(
      (loaded) => live && setSets(loaded),
      () => live && setSets([]),
    );
    return () => {
      live = false;
    };
  }, []);
  const language = currentLanguage();
  if (!sets) return <p className="hint" aria-busy="true">…</p>;
  return (
    <>
      {sets.map(({ name, set }) => (
        <Disclosure key={name} label={`${patternSetName(name, language)} · ${set.licence}`}>
          <pre className="licence-text">{patternLicenceText(set)}</pre>
        </Disclosure>
      ))}
      {wordListLicences.map((list) => (
        <Disclosure key={list.language} label={`${languageName(list.language, language)} · ${list.licence}`}>
          <pre className="licence-text">{list.text}</pre>
        </Disclosure>
      ))}
    </>
  );
}

export function PatternLicenses() {
  return (
    <Disclosure label={t("ui.hyphenationLicense")} className="pattern-licences">
      {() => <PatternSetList />}
    </Disclosure>
  );
}
