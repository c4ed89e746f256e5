/**
 * The prose spacing steps, read from the same table as the exported page's
 * spacing variables, so a page breathes like the window it was written in.
 * How a stored step is clamped and written for the writing view is
 * `themes/spacing`'s.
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
