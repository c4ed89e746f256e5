/**
 * The writing view's typography decorations: the members in the order they
 * draw, over the inputs the family reads on every transaction, all held in
 * one plug-in. Whenever an input changes, the view dispatches one empty
 * transaction outside the history, which is enough for the family to redraw.
 */
import type { Plugin } from "@milkdown/kit/prose/state";
import { typographyFamily } from "./family";
import { blockLanguages } from "./blockLanguage";
import { emphasisMarksPlugin } from "./emphasis";
import { hyphenation } from "./hyphenation";
import { typographicQuotes } from "./quotes";
import { rubyPlugin } from "./ruby";
import { cjkSpacing, type EngineLacks } from "./spacing";
import { thaiLineBreaks } from "./thai";

/** What the typography members read of the view. */
export interface TypographyInputs {
  /** The document's language tag. */
  language(): string;
  /** The interface language. */
  interfaceLanguage(): string;
  hyphenate(): boolean;
  thaiSegmentation(): boolean;
  invertedMarks(): boolean;
  /** What the engine cannot space itself, asked once. */
  lacks: EngineLacks;
}

/** The seven members, in their order, in one plug-in. */
export function typographyPlugins(inputs: TypographyInputs): Plugin[] {
  return [
    typographyFamily([
      cjkSpacing(inputs.lacks, inputs.language),
      typographicQuotes(inputs.language, inputs.invertedMarks),
      hyphenation(inputs.language, inputs.hyphenate),
      thaiLineBreaks(inputs.thaiSegmentation),
      emphasisMarksPlugin(inputs.language),
      rubyPlugin(inputs.language),
      blockLanguages(inputs.language, inputs.interfaceLanguage),
    ]),
  ] as Plugin[];
}
