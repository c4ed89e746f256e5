/**
 * The fonts of the settings' appearance part: the interface, writing and code
 * faces side by side, a reset, and one sample line set in all three; and the
 * type presets of the display fold, which set a writing face and a spacing step
 * together.
 */
import { useId } from "react";
import { t } from "../i18n/translate";
import type { Settings } from "../services/settings";
import { codeFonts, faceLabel, interfaceFonts, writingFonts, type FaceEntry } from "../typography/fonts";
import { activePreset, presetSettings, typePresets } from "../typography/presets";

type FontKey = "interfaceFont" | "writingFont" | "codeFont";

const ROWS: readonly { key: FontKey; label: string; list: readonly FaceEntry[] }[] = [
  { key: "interfaceFont", label: "ui.interfaceFont", list: interfaceFonts },
  { key: "writingFont", label: "ui.writingFont", list: writingFonts },
  { key: "codeFont", label: "ui.codeFont", list: codeFonts },
];

/** What "Reset fonts" stores: every face back to the system's. */
export const FONTS_RESET: Readonly<Pick<Settings, FontKey>> = { interfaceFont: "system", writingFont: "system", codeFont: "system" };

export interface FontsProps {
  settings: Pick<Settings, FontKey>;
  onChange: (patch: Partial<Settings>) => void;
  /** Whether a chosen face is still being applied. */
  loading: boolean;
}

export function Fonts({ settings, onChange, loading }: FontsProps) {
  const id = useId();
  return (
    <div className="settings-fonts" title={t("ui.fontHint")}>
      <div className="settings-font-lists">
        {ROWS.map(({ key, label, list }, index) => (
          <div className="font-choice" key={key}>
            <label htmlFor={`${id}-${index}`}>{t(label)}</label>
            <select
              id={`${id}-${index}`}
              value={list.some((entry) => entry.id === settings[key]) ? settings[key] : list[0]!.id}
              onChange={(event) => onChange({ [key]: event.target.value })}
            >
              {list.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {faceLabel(entry)}
                </option>
              ))}
            </select>
          </div>
        ))}
      </div>
      <div className="settings-font-foot">
        <button type="button" onClick={() => onChange({ ...FONTS_RESET })}>
          {t("ui.resetFonts")}
        </button>
        <p className="font-sample" dir="auto">
          <span style={{ fontFamily: "var(--font-interface)" }}>{t("ui.documents")}</span>
          {" · "}
          <span style={{ fontFamily: "var(--font-writing)" }}>{t("ui.sampleTitle")}</span>
          {" · "}
          <span style={{ fontFamily: "var(--font-code)" }} dir="ltr">
            # Hello, Kavelu
          </span>
        </p>
      </div>
      <span className="visually-hidden" role="status">
        {t(loading ? "ui.fontLoading" : "ui.fontReady")}
      </span>
    </div>
  );
}

export interface TypePresetsProps {
  settings: Pick<Settings, "writingFont" | "spacing">;
  onChange: (patch: Partial<Settings>) => void;
}

/** Four buttons, each applying its preset; the one the settings equal is shown pressed. */
export function TypePresets({ settings, onChange }: TypePresetsProps) {
  const active = activePreset(settings);
  return (
    <fieldset className="type-presets">
      <legend>{t("ui.typePresets")}</legend>
      {typePresets.map((preset) => (
        <button key={preset.id} type="button" aria-pressed={active?.id === preset.id} onClick={() => onChange(presetSettings(preset.id))}>
          {t(preset.labelKey)}
        </button>
      ))}
    </fieldset>
  );
}
