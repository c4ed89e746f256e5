/**
 * The writing aids of one writing view, plugged into its editor: direction by
 * content, focus mode, the jump flash, selection painting, the typography
 * decorations, the AI authorship marks and their card. Everything here is a
 * decoration or an overlay element, never written into the file, and every
 * transaction that only redraws is kept out of the undo history. This file
 * only puts their plug-ins together for the controller, and registers the
 * two commands that change the text itself: the character chooser and
 * yofication.
 */
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { $prose } from "@milkdown/kit/utils";
import { authorship } from "./authorship/marks";
import { authorshipCard } from "./authorship/card";
import { CharacterDialog } from "./characters/CharacterBar";
import { yofication, yoficationApplies } from "./characters/yofication";
import { registerDialog } from "./dialogs";
import { registerFormatCommand } from "./formatCommands";
import { flash } from "./navigation/jump";
import { focusMode } from "./navigation/focus";
import { selectionPaint } from "./selection/paint";
import { autoDirectionHeading, autoDirectionParagraph, neutralDirection } from "./typography/direction";
import { typographyPlugins, type TypographyInputs } from "./typography/plugins";
import { engineLacks } from "./typography/spacing";
import { documentLanguage } from "../../i18n/document";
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

let registered = false;

/** Plugs the chooser and yofication into the format list and the dialogs; once. */
export function registerAidCommands(): void {
  if (registered) return;
  registered = true;
  registerDialog("character", CharacterDialog);
  registerFormatCommand("edit.insertCharacter", ({ controller, openDialog }) => ({
    disabled: controller.isComposing() || controller.readOnly,
    run: () => openDialog("character"),
  }));
  registerFormatCommand("edit.yofication", ({ controller }) => ({
    disabled: controller.readOnly || !yoficationApplies(documentLanguage(controller.session.info)),
    run: () => {
      const view = controller.view;
      const tr = yofication(view.state);
      if (tr) view.dispatch(tr);
      view.focus();
    },
  }));
}
