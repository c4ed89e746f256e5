import { useId } from "react";
import { t } from "../i18n/translate";
import type { Settings } from "../services/settings";
import { codeFonts, faceLabel, interfaceFonts, writingFonts, type FaceEntry } from "../typography/fonts";
import { fontLicenses } from "../typography/licences";
import { activePreset, presetSettings, typePresets } from "../typography/presets";

export interface FontSettingsProps {
  settings: Pick<Settings, "interfaceFont" | "writingFont" | "codeFont" | "spacing">;
  onChange: (patch: Partial<Settings>) => void;
  /** Whether a chosen web font is still loading. */
  loading?: boolean;
}

function FaceSelect({ label, list, value, onChange }: { label: string; list: readonly FaceEntry[]; value: string; onChange: (id: string) => void }) {
  const id = useId();
  return (
    <div className="font-choice">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={list.some((entry) => entry.id === value) ? value : list[0].id} onChange={(event) => onChange(event.target.value)}>
        {list.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {faceLabel(entry)}
          </option>
        ))}
      </select>
    </div>
  );
}

/**
 * The font section of the settings: the interface, writing and code faces,
 * the type presets that set a face and a spacing step together, and the
 * licences of the faces the application carries.
 */
export function FontSettings({ settings, onChange, loading = false }: FontSettingsProps) {
  const active = activePreset(settings);
  return (
    <div className="font-settings">
      <FaceSelect label={t("ui.interfaceFont")} list={interfaceFonts} value={settings.interfaceFont} onChange={(interfaceFont) => onChange({ interfaceFont })} />
      <FaceSelect label={t("ui.writingFont")} list={writingFonts} value={settings.writingFont} onChange={(writingFont) => onChange({ writingFont })} />
      <FaceSelect label={t("ui.codeFont")} list={codeFonts} value={settings.codeFont} onChange={(codeFont) => onChange({ codeFont })} />
      <p className="hint" aria-live="polite">
        {loading ? t("ui.fontLoading") : t("ui.fontHint")}
      </p>
      <fieldset className="type-presets">
        <legend>{t("ui.typePresets")}</legend>
        {typePresets.map((preset) => (
          <button
            key={preset.id}
            type="button"
            aria-pressed={active?.id === preset.id}
            onClick={() => onChange(presetSettings(preset.id))}
          >
            {t(preset.labelKey)}
          </button>
        ))}
      </fieldset>
      <details className="font-licences">
        <summary>{t("ui.fontLicense")}</summary>
        <p className="hint">{t("ui.fontLicenseHint")}</p>
        {fontLicenses.map((licence) => (
          <details key={licence.name}>
            <summary>{licence.name}</summary>
            <pre>{licence.text}</pre>
          </details>
        ))}
      </details>
    </div>
  );
}
