import { focusEditor } from "./dismiss";
import { t } from "../i18n/translate";

/** The display zoom steps, in per cent. */
export const ZOOM_STEPS = [75, 90, 100, 110, 125, 150, 200] as const;

export interface ZoomSelectProps {
  value: number;
  disabled?: boolean;
  onChange: (zoom: number) => void;
}

/** The display zoom steps; choosing one stores it and hands the caret back to the document. */
export function ZoomSelect({ value, disabled, onChange }: ZoomSelectProps) {
  const steps: number[] = ZOOM_STEPS.includes(value as (typeof ZOOM_STEPS)[number]) ? [...ZOOM_STEPS] : [...ZOOM_STEPS, value].sort((a, b) => a - b);
  return (
    <select
      className="zoom-select"
      aria-label={t("ui.zoom")}
      value={value}
      disabled={disabled}
      onChange={(event) => {
        onChange(Number(event.target.value));
        focusEditor();
      }}
    >
      {steps.map((step) => (
        <option key={step} value={step}>
          {step}%
        </option>
      ))}
    </select>
  );
}
