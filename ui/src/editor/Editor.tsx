/**
 * The source view as a component: mounts the code editor into a host of
 * class `editor-host` and draws the page's context menu when one is open.
 * The view is built once per mount; read-only, wrapping, language and
 * typewriter changes reach it in place.
 */
import { useEffect, useRef, useState } from "react";
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { ContextMenu, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { onMac, pasteFromClipboard, writeClipboardText } from "../services/bridge";
import { showEditorMenu } from "../services/nativeMenu";
import { createSourceView, type SourceView, type SourceViewOptions } from "./sourceView";

/** The properties of `Editor`; the callbacks are read at the time they are called. */
export interface EditorProps
  extends Omit<SourceViewOptions, "parent" | "mac" | "showMenu" | "writeText" | "paste"> {
  /**
   * Told the mounted source view, or null when it goes; `behind` when it was
   * built behind or beside the writing view on screen, which stays the editor in use.
   */
  onSourceView?(source: SourceView | null, behind?: boolean): void;
  /** A source view built behind the writing view is on screen alone for the first time. */
  onSourceShown?(): void;
  /** Told the editor view, or null when it goes. */
  onView?(view: EditorView | null): void;
  /** Told the state on every update, so a remount can reuse it. */
  onState?(state: EditorState): void;
  /**
   * The state to build over, read when the view is built: newer than `state`
   * when the writing view edited the session's text before any source view was there.
   */
  keptState?(): EditorState | undefined;
}

export function Editor(props: EditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const source = useRef<SourceView | null>(null);
  const [menu, setMenu] = useState<{ at: MenuSpot; groups: MenuItem[][] } | null>(null);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const p = latest.current;
    const made = createSourceView({
      ...p,
      state: p.keptState?.() ?? p.state,
      parent,
      mac: onMac(),
      onChanges: (changes, from, set) => {
        latest.current.onChanges(changes, from, set);
        latest.current.onState?.(made.view.state);
      },
      onLongLines: (long) => latest.current.onLongLines?.(long),
      onSelection: (length, text) => {
        latest.current.onSelection?.(length, text);
        latest.current.onState?.(made.view.state);
      },
      onFocus: () => latest.current.onFocus?.(),
      onScroll: (ratio, line) => latest.current.onScroll?.(ratio, line),
      onOpenDocument: (path, anchor) => latest.current.onOpenDocument?.(path, anchor),
      onError: (failure) => latest.current.onError?.(failure),
      onFind: () => latest.current.onFind?.(),
      formatKey: (event, view) => latest.current.formatKey?.(event, view) ?? false,
      revealAnchor: (anchor) => latest.current.revealAnchor?.(anchor) ?? false,
      openExternal: (url) => latest.current.openExternal?.(url) ?? Promise.resolve(),
      // The system draws the menu where it can; otherwise the page does.
      showMenu: (groups, at) => void showEditorMenu(groups, (shown) => setMenu({ groups: shown, at })),
      writeText: writeClipboardText,
      paste: pasteFromClipboard,
    });
    source.current = made;
    p.onSourceView?.(made);
    p.onView?.(made.view);
    return () => {
      made.destroy();
      source.current = null;
      latest.current.onSourceView?.(null);
      latest.current.onView?.(null);
    };
  }, []);

  useEffect(() => source.current?.setReadOnly(props.readOnly), [props.readOnly]);
  useEffect(() => source.current?.setWrap(props.wrap), [props.wrap]);
  useEffect(() => source.current?.setLang(props.lang), [props.lang]);
  useEffect(() => source.current?.setTypewriter(props.typewriter === true), [props.typewriter]);

  return (
    <div
      ref={host}
      className="editor-host"
      data-typewriter={props.typewriter ? "" : undefined}
      data-read-only={props.readOnly ? "" : undefined}
    >
      {menu && <ContextMenu at={menu.at} groups={menu.groups} close={() => setMenu(null)} />}
    </div>
  );
}
