/**
 * One-click type presets: a writing face and a spacing step set together.
 * A preset is not stored; moving the face or the spacing afterwards simply
 * leaves it.
 */
import { defaultSpacing, spacingSteps } from "./spacing";

export type TypePresetId = "serif" | "sans" | "mono" | "dyslexia";

export interface TypePreset {
  id: TypePresetId;
  labelKey: string;
  writingFont: string;
  spacing: number;
}

/**
 * The step whose leading is nearest the default step's times `factor`;
 * walking from the default step, only a strictly nearer step is taken, so
 * ties keep the earlier choice.
 */
export function stepNear(factor: number): number {
  const wanted = spacingSteps[defaultSpacing].leading * factor;
  let best = defaultSpacing;
  spacingSteps.forEach((step, index) => {
    if (Math.abs(step.leading - wanted) < Math.abs(spacingSteps[best].leading - wanted)) best = index;
  });
  return best;
}

export const typePresets: readonly TypePreset[] = [
  { id: "serif", labelKey: "ui.presetSerif", writingFont: "noto-serif", spacing: defaultSpacing },
  { id: "sans", labelKey: "ui.presetSans", writingFont: "system", spacing: defaultSpacing },
  { id: "mono", labelKey: "ui.presetMono", writingFont: "mono", spacing: defaultSpacing },
  { id: "dyslexia", labelKey: "ui.presetDyslexia", writingFont: "atkinson", spacing: stepNear(1.15) },
];

/** The settings a preset sets; its spacing counts as the writer's own choice. */
export function presetSettings(id: TypePresetId): { writingFont: string; spacing: number; spacingChosen: true } {
  const preset = typePresets.find((entry) => entry.id === id) ?? typePresets[0];
  return { writingFont: preset.writingFont, spacing: preset.spacing, spacingChosen: true };
}

/** The first preset the settings match in face and spacing, if any. */
export function activePreset(settings: { writingFont: string; spacing: number }): TypePreset | undefined {
  return typePresets.find((preset) => preset.writingFont === settings.writingFont && preset.spacing === settings.spacing);
}
