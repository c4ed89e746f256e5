/**
 * The prose spacing slider, over the themes' spacing steps: every step reached
 * while dragging is sent at once (no debounce), so the document follows the
 * thumb; a double click or "Restore default" goes back to the default step.
 * The settings page and the quick settings card both use it.
 */
import { useId } from "react";
import { t } from "../i18n/translate";
import { clampSpacing, defaultSpacing, spacingSteps } from "../themes/spacing";
import "./spacingRow.css";

export interface SpacingRowProps {
  value: number;
  onChange: (patch: { spacing: number; spacingChosen: true }) => void;
}

/** The word for a step: default, compact below it, relaxed above it. */
export function spacingWord(step: number): string {
  if (step === defaultSpacing) return "ui.spacingDefault";
  return step < defaultSpacing ? "ui.spacingCompact" : "ui.spacingRelaxed";
}

export function SpacingRow({ value, onChange }: SpacingRowProps) {
  const id = useId();
  const step = clampSpacing(value);
  const set = (spacing: number) => {
    if (spacing !== step) onChange({ spacing, spacingChosen: true });
  };
  return (
    <div className="spacing-row">
      <label htmlFor={id}>{t("ui.spacing")}</label>
      <input
        id={id}
        type="range"
        min={0}
        max={spacingSteps.length - 1}
        step={1}
        value={step}
        onChange={(event) => set(Number(event.target.value))}
        onDoubleClick={() => onChange({ spacing: defaultSpacing, spacingChosen: true })}
      />
      <div className="spacing-ticks" aria-hidden="true">
        {spacingSteps.map((_, index) => (
          <span key={index} data-default={index === defaultSpacing ? "" : undefined} />
        ))}
      </div>
      {/* The step's word stands under the handle; at either end it keeps inside the slider's span. */}
      <div className="spacing-word-track">
        <span
          className="spacing-word"
          data-edge={step === 0 ? "start" : step === spacingSteps.length - 1 ? "end" : undefined}
          style={{ "--spacing-at": `${(step / (spacingSteps.length - 1)) * 100}%` } as React.CSSProperties}
        >
          {t(spacingWord(step))}
        </span>
      </div>
      <div className="spacing-state">
        <button
          type="button"
          title={t("ui.spacingRestore")}
          disabled={step === defaultSpacing}
          onClick={() => onChange({ spacing: defaultSpacing, spacingChosen: true })}
        >
          {t("ui.spacingRestore")}
        </button>
      </div>
    </div>
  );
}
