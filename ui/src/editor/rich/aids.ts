/**
 * The writing aids of one writing view, plugged into its editor: direction by
 * content, focus mode, the jump flash, selection painting, the typography
 * decorations, the AI authorship marks and their card. Everything here is a
 * decoration or an overlay element, never written into the file, and every
 * transaction that only redraws is kept out of the undo history. This file
 * only puts their plug-ins together for the controller.
 */
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { $prose } from "@milkdown/kit/utils";
import { authorship } from "./authorship/marks";
import { authorshipCard } from "./authorship/card";
import { flash } from "./navigation/jump";
import { focusMode } from "./navigation/focus";
import { selectionPaint } from "./selection/paint";
import { autoDirectionHeading, autoDirectionParagraph, neutralDirection, startAlignedCell, startAlignedHeader } from "./typography/direction";
import { typographyPlugins, type TypographyInputs } from "./typography/plugins";
import { engineLacks } from "./typography/spacing";
import "./typography/typography.css";
import "./aids.css";

/** What the aids read of the view they live in. */
export type AidsHost = Omit<TypographyInputs, "lacks">;

/** How a writing view's aids are put together. */
export interface AidsOptions {
  /** The typography decorations drawn (the default); off, the text is drawn as it stands and every other aid stays. */
  typography?: boolean;
}

/** One writing view's aids. */
export class WritingAids {
  readonly plugins: MilkdownPlugin[];

  constructor(host: AidsHost, options: AidsOptions = {}) {
    // Asked once, when the view is built.
    const lacks = engineLacks();
    const typography = options.typography === false ? [] : typographyPlugins({ ...host, lacks });
    this.plugins = [
      autoDirectionParagraph,
      autoDirectionHeading,
      startAlignedCell,
      startAlignedHeader,
      $prose(() => neutralDirection()),
      $prose(() => focusMode()),
      $prose(() => flash()),
      $prose(() => selectionPaint()),
      ...typography.map((plugin) => $prose(() => plugin)),
      $prose(() => authorship()),
      $prose(() => authorshipCard(host.language)),
    ].flat();
  }
}
