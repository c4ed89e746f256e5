import { useId } from "react";
import { currentLanguage } from "../i18n/catalog";
import { interfaceDirection, languages, type LanguagePreference } from "../i18n/languages";
import { t } from "../i18n/translate";

export interface LanguageSettingsProps {
  preference: LanguagePreference;
  onPreference: (preference: LanguagePreference) => void;
  hijri: boolean;
  onHijri: (on: boolean) => void;
}

/**
 * The language section of the settings: "System default" and the sixteen
 * languages, each in its own name; the Hijri switch only while the
 * interface is in Arabic.
 */
export function LanguageSettings({ preference, onPreference, hijri, onHijri }: LanguageSettingsProps) {
  const id = useId();
  return (
    <div className="language-settings">
      <label htmlFor={id}>{t("ui.language")}</label>
      <select id={id} value={preference} onChange={(event) => onPreference(event.target.value as LanguagePreference)}>
        <option value="auto">{t("ui.systemLanguage")}</option>
        {languages.map(({ code, name }) => (
          <option key={code} value={code} lang={code} dir={interfaceDirection(code) === "rtl" ? "rtl" : "auto"}>
            {name}
          </option>
        ))}
      </select>
      <p className="hint">{t("ui.languageHint")}</p>
      {currentLanguage() === "ar" && (
        <label>
          <input type="checkbox" checked={hijri} onChange={(event) => onHijri(event.target.checked)} />
          {t("ui.hijriDates")}
        </label>
      )}
    </div>
  );
}
