/**
 * The window's command list, built afresh from the state the root passes,
 * in menu order. Each later subsystem adds its own commands through an
 * optional action; a command whose action is missing is left out.
 */
import type { Command } from "../commands/command";
import { withShortcuts } from "../commands/shortcuts";
import { t } from "../i18n/translate";
import { onMac } from "../services/bridge";
import { noted } from "../services/freeze";
import type { ViewMode } from "../services/settings";
import { nextZoom } from "./zoom";
import { screenshotCommand } from "../screenshot/service";

/** The id of the settings command: the one command left available while the settings are open. */
export const SETTINGS_COMMAND = "view.settings";

export interface CommandContext {
  ready: boolean;
  /** The document in front, if any. */
  session: { key: string; kind: "markdown" | "text"; readOnly: boolean; path?: string | null; paged?: boolean } | null;
  modeShown: ViewMode;
  sidebarShown: boolean;
  immersive: boolean;
  /** Whether the writing view draws the AI marks. */
  showAuthorship: boolean;
  displayZoom: number;
  /** Focus mode and typewriter scrolling, as the settings hold them. */
  focusParagraph?: boolean;
  typewriter?: boolean;
  /** The settings or the shortcut recorder are open: keys being recorded must not run what they are meant for. */
  settingsOpen: boolean;
  /** The assistant is offered and switched on in the AI settings. */
  aiEnabled?: boolean;
  /** The recent list holds at least one entry. */
  hasRecent?: boolean;
  /** This platform prints; where it does not, the print command stays listed, unavailable, and says why. */
  printing?: boolean;
}

export interface CommandActions {
  newDocument(): void;
  newWindow(): void;
  openFile(): void;
  openWorkspace(): void;
  openByPath(): void;
  save(): void;
  saveAs(): void;
  renameDocument(): void;
  closeTab(): void;
  reopenTab(): void;
  cycleTab(direction: 1 | -1): void;
  switchMode(mode: ViewMode): void;
  toggleSidebar(): void;
  toggleImmersive(): void;
  toggleAuthorship(): void;
  setZoom(zoom: number): void;
  toggleReadOnly(): void;
  openPalette(): void;
  openFiles(): void;
  find(replace: boolean): void;
  searchWorkspace(): void;
  /** Focus mode on or off. */
  toggleFocusParagraph?(): void;
  /** Typewriter scrolling on or off. */
  toggleTypewriter?(): void;
  /** Empties the recent list. */
  clearRecent?(): void;
  /** Re-indents the JSON document in front. */
  formatJson?(): void;
  /** The document compared with its last git commit. */
  diff?(): void;
  /** The history panel, with the focus on its rows. */
  history?(): void;
  /** The AI dialog on the document in front. */
  ai?(): void;
  /** The AI settings dialog, on its service page. */
  aiSettings?(): void;
  /** The settings page, opened at its appearance part. */
  appearance?(): void;
  /** The settings page. */
  openSettings?(): void;
  /** The onboarding sample with its quick settings card. */
  openSample?(): void;
  /** The quick settings card for the tab in front. */
  quickSettings?(): void;
  /** Starts a screenshot from this window, where the system has screenshots. */
  screenshot?(): void;
  /** The import and export dialog. */
  convert?(): void;
  /** The "Copy for…" dialog on the document in front. */
  publish?(): void;
  /** Writes the paste test kit into a folder the writer picks. */
  publishTestKit?(): void;
  /** Prints the document in front. */
  print?(): void;
  /** Looks for a newer version at once, as the writer's own request. */
  checkUpdates?(): void;
}

/** Whether the document in front is a JSON file, which offers "Format JSON". */
export function isJsonDocument(session: CommandContext["session"]): boolean {
  return !!session?.path && session.path.toLowerCase().endsWith(".json");
}

/**
 * The window's commands for this state, in menu order, with the writer's
 * shortcuts applied and each noting its id when it runs (for the freeze watch).
 */
export function buildCommands(context: CommandContext, actions: CommandActions): Command[] {
  const { ready, session } = context;
  const noDocument = !session;
  const plain = session?.kind === "text";
  const zoom = context.displayZoom;
  const printing = context.printing !== false;
  const mode = (id: ViewMode, label: string, aliases: string): Command => ({
    id: `view.mode.${id}`,
    label: t(label),
    group: "view",
    keywords: t("ui.editorMode"),
    aliases: [aliases],
    disabled: !ready || plain,
    active: context.modeShown === id,
    run: () => actions.switchMode(id),
  });
  const list: Command[] = [
    { id: "document.new", label: t("ui.newDocument"), group: "document", accelerator: "mod+n", aliases: ["new document file untitled"], run: actions.newDocument },
    { id: "file.open", label: t("ui.openFile"), group: "file", accelerator: "mod+o", aliases: ["open file"], run: actions.openFile },
    { id: "workspace.open", label: t("ui.openWorkspace"), group: "file", aliases: ["open folder workspace"], run: actions.openWorkspace },
    { id: "file.openPath", label: t("ui.openPath"), group: "file", accelerator: "mod+shift+p", aliases: ["open path"], run: actions.openByPath },
    { id: "window.new", label: t("ui.newWindow"), group: "file", accelerator: "mod+shift+n", aliases: ["new window"], run: actions.newWindow },
    { id: "document.save", label: t("ui.save"), group: "document", accelerator: "mod+s", disabled: noDocument, aliases: ["save"], run: actions.save },
    { id: "document.saveAs", label: t("ui.saveAs"), group: "document", accelerator: "mod+shift+s", disabled: noDocument, aliases: ["save as"], run: actions.saveAs },
    ...(actions.print
      ? [{
          id: "document.print", label: t("ui.print"), group: "document" as const, accelerator: "mod+p", disabled: noDocument || plain || !printing,
          ...(printing ? {} : { title: t("ui.printUnavailable") }), aliases: ["print printer paper"], run: actions.print,
        }]
      : []),
    { id: "document.rename", label: t("ui.rename"), group: "document", disabled: noDocument, aliases: ["rename"], run: actions.renameDocument },
    { id: "document.close", label: t("ui.closeTab"), group: "document", accelerator: "mod+w", disabled: noDocument, aliases: ["close tab"], run: actions.closeTab },
    { id: "document.reopen", label: t("ui.reopenTab"), group: "document", accelerator: "mod+shift+t", aliases: ["reopen closed tab"], run: actions.reopenTab },
    { id: "document.nextTab", label: t("ui.nextTab"), group: "document", accelerator: "ctrl+tab", disabled: noDocument, aliases: ["next tab"], run: () => actions.cycleTab(1) },
    { id: "document.previousTab", label: t("ui.previousTab"), group: "document", accelerator: "ctrl+shift+tab", disabled: noDocument, aliases: ["previous tab"], run: () => actions.cycleTab(-1) },
    { id: "edit.find", label: t("ui.find"), group: "edit", accelerator: "mod+f", disabled: noDocument, aliases: ["find search"], run: () => actions.find(false) },
    { id: "edit.replace", label: t("ui.replace"), group: "edit", accelerator: "ctrl+h", alternates: ["mod+alt+f"], disabled: noDocument || session.readOnly, aliases: ["replace find"], run: () => actions.find(true) },
    ...(actions.formatJson && isJsonDocument(session)
      ? [{
          id: "document.formatJson", label: t("ui.formatJson"), group: "edit" as const, disabled: !!session?.readOnly || session?.paged === true,
          aliases: ["format json pretty print indent"], run: actions.formatJson,
        }]
      : []),
    { id: "edit.searchWorkspace", label: t("ui.searchWorkspace"), group: "edit", accelerator: "mod+shift+f", aliases: ["search workspace find in files"], run: actions.searchWorkspace },
    ...(actions.diff
      ? [{ id: "document.diff", label: t("ui.diff"), group: "document" as const, disabled: !session?.path, aliases: ["diff compare"], run: actions.diff }]
      : []),
    ...(actions.history
      ? [{
          id: "document.history", label: t("ui.historyTitle"), group: "document" as const, accelerator: onMac() ? "mod+ctrl+h" : "ctrl+shift+y",
          disabled: !ready, aliases: ["version history versions restore revert backup"], run: actions.history,
        }]
      : []),
    // Just before the conversion command.
    ...(actions.screenshot ? [screenshotCommand(actions.screenshot, !ready)] : []),
    ...(actions.convert
      ? [{ id: "document.convert", label: t("ui.convert"), group: "file" as const, disabled: !ready, aliases: ["export import convert pdf html docx"], run: actions.convert }]
      : []),
    ...(actions.publish
      ? [{
          id: "document.publish", label: t("ui.publish"), group: "file" as const, accelerator: "mod+shift+e", disabled: !ready || noDocument || plain,
          aliases: ["publish copy for wechat zhihu google docs notion word email mail paste"], run: actions.publish,
        }]
      : []),
    { id: "view.immersive", label: t("ui.immersiveMode"), group: "view", accelerator: "mod+.", active: context.immersive, aliases: ["immersive focus zen"], run: actions.toggleImmersive },
    { id: "view.showAuthorship", label: t("ui.showAuthorship"), group: "view", active: context.showAuthorship, aliases: ["ai marks authorship written by ai"], run: actions.toggleAuthorship },
    { id: "view.sidebar", label: t("ui.sidebar"), group: "view", accelerator: "mod+\\", active: context.sidebarShown, aliases: ["sidebar"], run: actions.toggleSidebar },
    ...(actions.toggleFocusParagraph
      ? [{
          id: "view.focus", label: t("ui.focusMode"), group: "view" as const, disabled: !ready, active: context.focusParagraph === true,
          aliases: ["focus mode paragraph sentence dim"], run: actions.toggleFocusParagraph,
        }]
      : []),
    ...(actions.toggleTypewriter
      ? [{
          id: "view.typewriter", label: t("ui.typewriter"), group: "view" as const, disabled: !ready, active: context.typewriter === true,
          aliases: ["typewriter mode scrolling centre center"], run: actions.toggleTypewriter,
        }]
      : []),
    { id: "view.readOnly", label: t("ui.readOnlyMode"), group: "view", disabled: noDocument, active: session?.readOnly ?? false, aliases: ["read only view mode lock reading"], run: actions.toggleReadOnly },
    { id: "view.zoomIn", label: t("ui.zoomIn"), group: "view", accelerator: "mod+=", alternates: ["mod+shift+plus", "mod+plus"], disabled: !ready || nextZoom(zoom, 1) === zoom, aliases: ["zoom in bigger larger magnify"], run: () => actions.setZoom(nextZoom(zoom, 1)) },
    { id: "view.zoomOut", label: t("ui.zoomOut"), group: "view", accelerator: "mod+-", disabled: !ready || nextZoom(zoom, -1) === zoom, aliases: ["zoom out smaller"], run: () => actions.setZoom(nextZoom(zoom, -1)) },
    { id: "view.zoomReset", label: t("ui.zoomReset"), group: "view", accelerator: "mod+0", disabled: !ready || zoom === 100, aliases: ["zoom reset actual size 100%"], run: () => actions.setZoom(100) },
    { id: "view.palette", label: t("ui.commandPalette"), group: "view", accelerator: "mod+k", aliases: ["command palette"], run: actions.openPalette },
    { id: "file.quickOpen", label: t("ui.quickOpen"), group: "file", keywords: t("ui.quickOpenHint"), accelerator: "mod+shift+o", aliases: ["quick open go to file"], run: actions.openFiles },
    ...(actions.clearRecent
      ? [{ id: "recent.clear", label: t("ui.clearRecent"), group: "file" as const, disabled: !context.hasRecent, aliases: ["clear recent history"], run: actions.clearRecent }]
      : []),
    mode("writing", "ui.writing", "writing rich wysiwyg"),
    mode("split", "ui.split", "split side by side"),
    mode("source", "ui.source", "source markdown"),
    ...(actions.quickSettings
      ? [{
          id: "view.quickSettings", label: t("ui.showQuickSettings"), group: "view" as const, disabled: !ready || noDocument || context.modeShown !== "writing",
          aliases: ["quick settings theme spacing zoom"], run: actions.quickSettings,
        }]
      : []),
    ...(actions.openSample
      ? [{ id: "help.sample", label: t("ui.openSample"), group: "help" as const, disabled: !ready, aliases: ["sample document example onboarding tour"], run: actions.openSample }]
      : []),
    ...(actions.checkUpdates
      ? [{ id: "help.checkUpdates", label: t("ui.checkUpdates"), group: "help" as const, aliases: ["check for updates new version upgrade"], run: actions.checkUpdates }]
      : []),
    ...(actions.ai && context.aiEnabled
      ? [{
          id: "document.ai", label: t("ui.aiTitle"), group: "document" as const, keywords: "ai assistant",
          disabled: noDocument || plain || session.readOnly, aliases: ["ai assistant"], run: actions.ai,
        }]
      : []),
    ...(actions.openSettings
      ? [{ id: SETTINGS_COMMAND, label: t("ui.settings"), group: "view" as const, accelerator: "mod+,", disabled: !ready, aliases: ["settings preferences options"], run: actions.openSettings }]
      : []),
    ...(actions.appearance
      ? [{ id: "view.appearance", label: t("ui.appearance"), group: "view" as const, aliases: ["appearance theme dark light colours spacing fonts"], run: actions.appearance }]
      : []),
    ...(actions.publishTestKit
      ? [{
          id: "publish.testKit", label: t("ui.publishTestKit"), group: "file" as const, disabled: !ready,
          aliases: ["paste test kit matrix checklist publish"], run: actions.publishTestKit,
        }]
      : []),
    ...(actions.aiSettings
      ? [{
          id: "settings.ai", label: t("ui.aiSettings"), group: "view" as const, disabled: !ready,
          aliases: ["ai settings assistant service api key model provider proxy toolbar"], run: actions.aiSettings,
        }]
      : []),
  ];
  const available = context.settingsOpen ? list.map((c) => (c.id === SETTINGS_COMMAND ? c : { ...c, disabled: true })) : list;
  return noted(withShortcuts(available));
}

/** Commands the "⋯" menu leaves out because they have a place on screen. */
export const ON_SCREEN = new Set([
  "recent.clear", "view.quickSettings", "image.screenshot", "settings.ai", "view.sidebar",
  "view.mode.writing", "view.mode.split", "view.mode.source", "view.zoomIn", "view.zoomOut", "view.zoomReset",
]);

/** Commands offered in the command palette only, never in the "⋯" menu. */
export const PALETTE_ONLY = new Set(["publish.testKit"]);
