/**
 * The two format commands that change characters of the text: the chooser of
 * characters a keyboard lacks (it opens the "character" dialog) and
 * yofication, offered where the document's language takes it.
 */
import { documentLanguage } from "../../../i18n/document";
import type { FormatCommandSource } from "../pluggedCommands";
import { yofication, yoficationApplies } from "./yofication";

/** The commands by their catalogue ids. */
export const CHARACTER_COMMANDS: Readonly<Record<string, FormatCommandSource>> = {
  "edit.insertCharacter": ({ controller, openDialog }) => ({
    disabled: controller.isComposing() || controller.readOnly,
    run: () => openDialog("character"),
  }),
  "edit.yofication": ({ controller }) => ({
    disabled: controller.readOnly || !yoficationApplies(documentLanguage(controller.session.info)),
    run: () => {
      const view = controller.view;
      const tr = yofication(view.state);
      if (tr) view.dispatch(tr);
      view.focus();
    },
  }),
};
