/**
 * What hangs around the writing view's scroller: the format row above it, and
 * over it the floating bar, the block handles, the link bar and one dialog at
 * a time. Editing bars need an available, editable view; the link bar an
 * available one. The format commands are handed to the shell as a getter
 * (their state changes on every keystroke, and only the palette, the menus
 * and the keys read it), and keys pressed in the text are matched against
 * their shortcuts.
 */
import { useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import type { AiAction } from "../../ai/actions";
import { actionName } from "../../ai/actions";
import { AiBar, AiBarGroup } from "../../components/ai/AiBar";
import { useAiActions } from "../../components/ai/bridge";
import { chunk } from "../../components/chunk";
import type { Command } from "../../commands/command";
import { editorShortcut } from "../../commands/editorShortcut";
import { buildFormatCatalog, entryCommand } from "../../commands/formatCatalog";
import { withShortcuts } from "../../commands/shortcuts";
import { currentLanguage } from "../../i18n/catalog";
import { t } from "../../i18n/translate";
import { onMac } from "../../services/bridge";
import { ContextMenu, type MenuItem, type MenuSpot } from "../../components/ContextMenu";
import { OverlayScrollbar } from "../../components/scrollbar";
import { showEditorMenu } from "../../services/nativeMenu";
import { screenshotCommand, screenshotSupported, startScreenshot } from "../../screenshot/service";
import { systemMenus } from "../menus";
import { menuAt } from "./writingMenu";
import type { Settings } from "../../services/settings";
import { FloatingToolbar, rangeRect } from "./bars/FloatingToolbar";
import { FormatToolbar } from "./bars/FormatToolbar";
import type { WritingController } from "./controller";
import { dialogFor, type DialogKind } from "./dialogs";
import { DropTarget } from "./drop/target";
import { DropBar } from "./drop/DropBar";
import { buildFormatCommands } from "./formatCommands";
import { BlockHandles } from "./handles/BlockHandles";
import { LinkBar } from "./links/LinkBar";
import { NavigationStrip } from "./navigation/NavigationStrip";
import { plugWritingParts } from "./parts";
import { selectFromMargin } from "./selection/margin";

plugWritingParts();

/** The AI card, fetched with the rest of the assistant's code on its first use. */
const AiCard = chunk(() => import("../../components/ai/AiCard").then((m) => m.AiCard));

/** The format commands of the view in front, built when asked for; null when there is none. */
export type FormatSource = () => readonly Command[];

export interface WritingChromeProps {
  controller: WritingController | null;
  /** The pane's scroller, the one place the bars measure the pane from. */
  scroller: HTMLElement | null;
  readOnly: boolean;
  immersive: boolean;
  /** In immersive mode, whether the shell's bars are summoned. */
  chromeVisible: boolean;
  selectionToolbar: Settings["selectionToolbar"];
  onFormatSource?(source: FormatSource | null): void;
  onOpenDocument?(path: string, anchor?: string): void;
  /** The navigation strip is offered. */
  navigationStrip?: boolean;
  children: ReactNode;
}

export function WritingChrome(props: WritingChromeProps) {
  const { controller, scroller, readOnly, immersive, chromeVisible, selectionToolbar, children } = props;
  const [, tick] = useReducer((n: number) => n + 1, 0);
  const [dialog, setDialog] = useState<DialogKind | null>(null);
  const [dropTarget, setDropTarget] = useState<DropTarget | null>(null);
  const [menu, setMenu] = useState<{ at: MenuSpot; groups: MenuItem[][] } | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const ai = useAiActions();
  const latestAi = useRef(ai);
  latestAi.current = ai;
  // One card at a time; a new action replaces it (a new key mounts a new card).
  const [card, setCard] = useState<{ action: AiAction; serial: number } | null>(null);
  const runAction = useCallback(
    (action: AiAction) => {
      const bridge = latestAi.current;
      if (!bridge || !controller) return;
      if (!bridge.ready(action)) {
        bridge.setUp();
        return;
      }
      if (controller.view.state.selection.empty) return;
      setCard((was) => ({ action, serial: (was?.serial ?? 0) + 1 }));
    },
    [controller],
  );

  const path = controller?.session.info.path ?? null;
  const options = {
    path,
    openDialog: (kind: DialogKind) => setDialog(kind),
    openDocument: (target: string, anchor?: string) => latest.current.onOpenDocument?.(target, anchor),
  };
  const optionsRef = useRef(options);
  optionsRef.current = options;

  // Every wake-up of the view redraws the bars (their state is the view's).
  useEffect(() => controller?.subscribe(tick), [controller]);

  useEffect(() => {
    if (!controller || !scroller) return;
    const target = new DropTarget(controller.view, scroller, {
      documentId: () => controller.session.info.id,
      path: () => controller.session.info.path ?? null,
      markdown: () => controller.markdown,
      report: (error) => controller.notify(error),
      adopt: (projection) => controller.adopt(projection),
    });
    // A dropped Markdown document opens as a document in a tab of its own.
    target.openDocument = (path) => latest.current.onOpenDocument?.(path);
    setDropTarget(target);
    return () => {
      target.destroy();
      setDropTarget(null);
    };
  }, [controller, scroller]);

  useEffect(() => {
    if (!controller) return;
    const full = () => buildFormatCommands(controller, { ...optionsRef.current, settle: true });
    const mac = onMac();
    controller.onShortcut = (event) => {
      const cheap = withShortcuts(buildFormatCatalog(currentLanguage(), mac).map((entry) => entryCommand(entry, () => {})));
      return editorShortcut(event, cheap, full, mac);
    };
    latest.current.onFormatSource?.(full);
    return () => {
      if (controller.onShortcut) controller.onShortcut = null;
      latest.current.onFormatSource?.(null);
    };
  }, [controller]);

  // The pane scrolls under the program's own bar: the web view's native bar, once the
  // pointer has been over it, keeps the view drawing frames for as long as it stays.
  useEffect(() => {
    if (!scroller) return;
    const bars = new OverlayScrollbar(scroller);
    return () => bars.destroy();
  }, [scroller]);

  // A primary press on the pane's blank space (beside the column or under the last block, not its scroll bar) places or selects.
  useEffect(() => {
    if (!controller || !scroller) return;
    const onPress = (event: MouseEvent) => {
      if (event.button !== 0 || controller.reason !== "" || controller.isComposing()) return;
      const target = event.target as HTMLElement | null;
      const editor = controller.view.dom as HTMLElement;
      if (!target || editor.contains(target) || !controller.root.contains(target) && target !== scroller) return;
      if (target.closest(".navigation-strip, .block-handles, .link-bar")) return;
      // Not the scroller's own scroll bar: a press beyond its content box.
      const box = scroller.getBoundingClientRect();
      const inline = scroller.clientWidth;
      const fromStart = getComputedStyle(scroller).direction === "rtl" ? box.right - event.clientX : event.clientX - box.left;
      if (fromStart > inline) return;
      selectFromMargin(controller.view, scroller, event);
    };
    scroller.addEventListener("mousedown", onPress);
    return () => scroller.removeEventListener("mousedown", onPress);
  }, [controller, scroller]);

  // A right click anywhere in the pane (text, margins, the space under the last block) opens the text's menu.
  useEffect(() => {
    if (!controller || !scroller) return;
    const onMenu = (event: MouseEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest(".navigation-strip, .block-handles, .link-bar")) return;
      const groups = menuAt(controller, event, {
        commands: () => {
          const commands = buildFormatCommands(controller, { ...optionsRef.current, settle: false });
          if (!controller.readOnly && screenshotSupported()) {
            commands.push(screenshotCommand(() => void startScreenshot().catch((error) => controller.notify(error)), false));
          }
          return commands;
        },
        system: systemMenus(),
        ai: () => {
          const bridge = latestAi.current;
          if (!bridge || bridge.actions.length === 0 || controller.readOnly) return null;
          const children = bridge.actions.map((action): MenuItem => ({ id: `ai.${action.id}`, label: actionName(action), run: () => runAction(action) }));
          return { id: "ai.menu", label: t("ui.aiMenu"), children, run: () => {} };
        },
        openImageDialog: () => setDialog("image"),
        report: (error) => controller.notify(error),
      });
      event.preventDefault();
      if (!groups) return;
      const at = { x: event.clientX, y: event.clientY };
      void showEditorMenu(groups, (shown) => setMenu({ groups: shown, at }));
    };
    scroller.addEventListener("contextmenu", onMenu);
    return () => scroller.removeEventListener("contextmenu", onMenu);
  }, [controller, scroller, runAction]);

  // One shape of tree whatever the state, so the scroller among the children
  // is never mounted afresh (it holds the editor's element).
  const available = controller !== null && controller.reason === "";
  const editable = available && !readOnly;
  const commands = controller && available ? buildFormatCommands(controller, { ...options, settle: false }) : [];
  const rowVisible = !immersive || chromeVisible;
  const Dialog = dialog ? dialogFor(dialog) : undefined;
  return (
    <>
      {controller && editable && <FormatToolbar commands={commands} variant="row" visible={rowVisible} />}
      {children}
      {controller && editable && (
        <FloatingToolbar
          controller={controller}
          commands={commands}
          selectionToolbar={selectionToolbar}
          immersive={immersive}
          chromeVisible={chromeVisible}
          ai={
            ai && ai.actions.length > 0
              ? {
                  group: <AiBarGroup actions={ai.actions} limit={ai.barLimit} run={runAction} />,
                  bar: <AiBar actions={ai.actions} limit={ai.barLimit} run={runAction} />,
                }
              : undefined
          }
        />
      )}
      {controller && editable && card && (
        <AiCard
          key={card.serial}
          session={controller.session}
          action={card.action}
          selectionRect={() => {
            const { from, to, empty } = controller.view.state.selection;
            return empty ? null : rangeRect(controller.view, from, to);
          }}
          onClose={() => setCard(null)}
          onFocusText={() => controller.view.focus()}
        />
      )}
      {controller && editable && (
        <BlockHandles controller={controller} commands={commands} dropTarget={dropTarget} immersive={immersive} chromeVisible={chromeVisible} />
      )}
      {controller && available && (
        <LinkBar
          controller={controller}
          path={path}
          immersive={immersive}
          chromeVisible={chromeVisible}
          readOnly={readOnly}
          openDocument={options.openDocument}
        />
      )}
      {controller && editable && dropTarget && <DropBar target={dropTarget} />}
      {controller && available && scroller && props.navigationStrip !== false && (
        <NavigationStrip controller={controller} scroller={scroller} immersive={immersive} chromeVisible={chromeVisible} />
      )}
      {controller && Dialog && available && <Dialog controller={controller} path={path} close={() => setDialog(null)} />}
      {menu && <ContextMenu at={menu.at} groups={menu.groups} close={() => setMenu(null)} />}
    </>
  );
}
