/**
 * The prose spacing steps of the writing view. The steps are the one table the
 * engine embeds too (`typography/spacing` reads it), so a page exports as open as
 * the window it was written in; this module clamps a stored step to it and gives
 * the custom properties the writing surface's style sheet reads.
 */
import { defaultSpacing, spacingSteps, type SpacingPreset } from "../typography/spacing";

export { defaultSpacing, spacingSteps, type SpacingPreset };

/** A stored value as a step: a whole number clamped to the table, anything else the default. */
export function clampSpacing(value: unknown): number {
  if (typeof value !== "number" || !Number.isInteger(value)) return defaultSpacing;
  return Math.min(spacingSteps.length - 1, Math.max(0, value));
}

/** The step a value stands for. */
export function spacingPreset(value: unknown): SpacingPreset {
  return spacingSteps[clampSpacing(value)]!;
}

/**
 * The six properties of a step on the element that holds the writing view: line
 * heights as factors, gaps in em, the cell padding in CSS pixels. Numbers are in
 * their shortest form (1, 0.65).
 */
export function spacingVariables(value: unknown): Record<string, string> {
  const step = spacingPreset(value);
  return {
    "--prose-leading": String(step.leading),
    "--prose-gap": `${step.gap}em`,
    "--prose-heading-scale": String(step.headingScale),
    "--prose-item-gap": `${step.itemGap}em`,
    "--prose-cell-leading": String(step.cellLeading),
    "--prose-cell-pad": `${step.cellPad}px`,
  };
}
