/**
 * The prose spacing steps, read from the same table as the exported page's
 * spacing variables, so a page breathes like the window it was written in.
 */
import table from "../../data/spacing.json";

/** One step of the spacing axis. */
export interface SpacingPreset {
  leading: number;
  gap: number;
  headingScale: number;
  itemGap: number;
  cellLeading: number;
  cellPad: number;
}

/** The nine steps, tightest first. */
export const spacingSteps: readonly SpacingPreset[] = table.steps;
/** The index of the default step. */
export const defaultSpacing: number = table.default;

/** The step a settings or export index names; an index outside the table gives the default step. */
export function spacingStep(index: number): SpacingPreset {
  return Number.isInteger(index) && index >= 0 && index < spacingSteps.length ? spacingSteps[index] : spacingSteps[defaultSpacing];
}

/** The six custom properties of a step, as the exported page writes them on its root. */
export function spacingVariables(index: number): Record<string, string> {
  const step = spacingStep(index);
  return {
    "--prose-leading": String(step.leading),
    "--prose-gap": `${step.gap}em`,
    "--prose-heading-scale": String(step.headingScale),
    "--prose-item-gap": `${step.itemGap}em`,
    "--prose-cell-leading": String(step.cellLeading),
    "--prose-cell-pad": `${step.cellPad}pt`,
  };
}
