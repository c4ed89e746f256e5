/**
 * One tab's document area fed from its document session: the source editor
 * is built over the session's kept state, or over the text the session
 * loads, and every change made in it goes to the session. A paged document
 * gets a new editor for each segment.
 */
import { useEffect, useMemo, useRef, useState } from "react";
import { EditorSelection, EditorState } from "@codemirror/state";
import { history } from "@codemirror/commands";
import { currentLanguage } from "../i18n/catalog";
import { documentLanguage } from "../i18n/document";
import { onMac, request, writeClipboardText } from "../services/bridge";
import { LocalizedError } from "../services/errors";
import type { ViewMode } from "../services/settings";
import type { Command } from "../commands/command";
import type { DocumentSession } from "../session/documentSession";
import { DocumentSurface, WRITING_LIMIT, type WritingLook } from "./DocumentSurface";
import type { FindRequest } from "./find/FindPanel";
import type { EditorProps } from "./Editor";
import type { LinkFailure } from "./links";
import type { RefusedPlace } from "./refusalActions";
import { runSourceFormatKey } from "./sourceFormatKeys";
import { sourcePort } from "./sourcePort";
import { forgetSelection, reportSelectionSpan, selectionEditorActive } from "../stores/selectionCount";
import { textFigures } from "../session/wordCount";

export interface SessionSurfaceProps {
  session: DocumentSession;
  /** The mode shown (a plain-text document is always in "source"). */
  mode: ViewMode;
  displayZoom: number;
  wrap: boolean;
  typewriter: boolean;
  /** The writing view's switches that change how text is drawn, never the file. */
  writing?: WritingLook;
  /** Why the writing view is unavailable ("" withdraws the notice), where, and the refusal's reason and detail. */
  onAvailability?(reason: string, line: number | null, refusal?: RefusedPlace | null): void;
  /** A link to a document beside this one was followed. */
  onOpenDocument(path: string, anchor?: string): void;
  onError(error: unknown): void;
  /** The shell's standing find request, and how to ask for one or close it. */
  find?: FindRequest | null;
  onFind?(request: FindRequest | null): void;
  immersive?: boolean;
  barsSummoned?: boolean;
  selectionToolbar?: "auto" | "always" | "never";
  splitFollow?: boolean;
  /** The writing view hands its format commands to the shell as a getter, or null when they go. */
  onFormatSource?(source: (() => readonly Command[]) | null): void;
}

/** A link the view could not follow, as an error that shows its message. */
function asError(failure: unknown): unknown {
  const link = failure as LinkFailure | null;
  if (link && typeof link === "object" && !(link instanceof Error) && typeof link.key === "string") {
    return new LocalizedError(link.key, (link as { values?: Record<string, string> }).values ?? {});
  }
  return failure;
}

/**
 * The text of a chapter that opens in the writing view, held in the session
 * without a source view: the writing view is drawn first and the source view
 * is built over this state later. It keeps the undo history from the start,
 * so what the writing view changes meanwhile can be undone in the source view.
 */
function heldState(session: DocumentSession, text: string): EditorState {
  const at = (offset: number | undefined) => Math.min(Math.max(offset ?? 0, 0), text.length);
  const anchor = at(session.location.sourceAnchor);
  return EditorState.create({
    doc: text,
    selection: EditorSelection.single(anchor, at(session.location.sourceHead ?? anchor)),
    extensions: history(),
  });
}

/**
 * Whether the source view of a session opening in `mode` may wait for the
 * writing view's first frame: a Markdown text the writing view shows whole,
 * with no line, heading or caret asked for, which only the source view lands on.
 */
function writingFirst(session: DocumentSession, mode: ViewMode): boolean {
  const info = session.info;
  return mode === "writing" && info.kind === "markdown" && (info.bytes ?? 0) <= WRITING_LIMIT && info.paged !== true
    && session.pendingLine === null && session.pendingAnchor === null && session.pendingCaret === null;
}

function keepState(session: DocumentSession, state: EditorState): void {
  session.state = state;
  session.location.sourceAnchor = state.selection.main.anchor;
  session.location.sourceHead = state.selection.main.head;
}

export function SessionSurface({
  session, mode, displayZoom, wrap, typewriter, writing, onAvailability, onOpenDocument, onError, find, onFind, immersive, barsSummoned,
  selectionToolbar, splitFollow, onFormatSource,
}: SessionSurfaceProps) {
  const segment = session.segment;
  const [loaded, setLoaded] = useState<{ segment: number; text: string; held: boolean } | null>(null);
  const modeNow = useRef(mode);
  modeNow.current = mode;

  useEffect(() => {
    if (session.state) return;
    let live = true;
    session.load(session.offset).then(
      (text) => {
        if (!live) return;
        const held = !session.state && writingFirst(session, modeNow.current);
        if (held) session.state = heldState(session, text);
        setLoaded({ segment, text, held });
      },
      (error) => {
        if (!live) return;
        session.segmentReady();
        onError(error);
      },
    );
    return () => {
      live = false;
    };
    // The text is read once per session and segment; a kept state is reused as it is.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session, segment]);

  const text = loaded?.segment === segment ? loaded.text : undefined;
  const held = loaded?.segment === segment && loaded.held;
  const ready = session.state !== null || text !== undefined;
  const info = session.info;
  const writingComing = useRef(false);
  writingComing.current = mode !== "source" && info.kind === "markdown" && (info.bytes ?? 0) <= WRITING_LIMIT;

  const editor: EditorProps = useMemo(
    () => ({
      text,
      state: session.state ?? undefined,
      keptState: () => session.state ?? undefined,
      anchor: session.location.sourceAnchor,
      head: session.location.sourceHead,
      scrollTop: session.location.sourceScroll,
      kind: info.kind,
      // The engine names a document without a file in one language; the tab's title is in the writer's.
      name: info.path ? info.name ?? session.title : session.title,
      path: info.path,
      bytes: info.bytes ?? 0,
      readOnly: session.readOnly,
      wrap,
      lang: documentLanguage(info),
      typewriter,
      startLine: session.startLine,
      onChanges: (_list, source, set) => session.enqueue(set, source),
      onState: (state) => keepState(session, state),
      onSourceView: (source, behind) => {
        session.sourceView = source ? sourcePort(source.view) : null;
        if (!source) {
          forgetSelection(session.key, "source");
          return;
        }
        keepState(session, source.view.state);
        // Built behind or beside the writing view on screen, it is not the editor in use
        // until it shows alone or the writer goes to it.
        if (!behind) {
          session.activeEditor = "source";
          session.claimFocus();
        }
        session.claimAnchor();
        session.claimLine();
        session.segmentReady();
        // The writing view says when it has opened; with none coming the source view is what takes input.
        if (!writingComing.current) session.opened();
      },
      onSourceShown: () => {
        session.activeEditor = "source";
        session.claimFocus();
      },
      onLongLines: (long) => session.noteLongLines(long),
      onScroll: () => {
        const scroller = session.sourceView?.view.scrollDOM;
        if (scroller) session.location.sourceScroll = scroller.scrollTop;
      },
      onSelection: (length, text) => reportSelectionSpan(session.key, "source", length, () => textFigures(text())),
      onFocus: () => {
        session.activeEditor = "source";
        selectionEditorActive(session.key, "source");
        // What the writing view still holds goes to the text before the writer edits it here.
        session.projection?.commit();
      },
      onOpenDocument: (path, anchor) => onOpenDocument(path, anchor),
      onFind: () => onFind?.({ replace: false }),
      onError: (failure) => onError(asError(failure)),
      revealAnchor: (anchor) => session.revealAnchor(anchor),
      // Plain text by the writing view's rules (ruby, Thai, tables) while one is mounted; else the Markdown itself.
      plainText: (markdown) => (session.projection as { markdownText?(markdown: string): string } | null)?.markdownText?.(markdown) ?? markdown,
      openExternal: (url) => request({ type: "openExternal", url }),
      formatKey: (event, view) =>
        runSourceFormatKey(event, view, {
          language: currentLanguage(),
          mac: onMac(),
          readOnly: session.readOnly,
          writeText: writeClipboardText,
          report: onError,
        }),
    }),
    // The editor reads its callbacks when they are called; only what it is built from matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [session, text, info, session.readOnly, wrap, typewriter],
  );

  return (
    <DocumentSurface
      sessionKey={session.key}
      mode={mode}
      displayZoom={displayZoom}
      editor={editor}
      editorKey={segment}
      loading={!ready}
      sourceLater={held}
      session={session}
      writing={writing}
      onAvailability={onAvailability}
      onError={onError}
      find={find}
      immersive={immersive}
      barsSummoned={barsSummoned}
      onFindClose={() => onFind?.(null)}
      selectionToolbar={selectionToolbar}
      splitFollow={splitFollow}
      onFormatSource={onFormatSource}
      onOpenDocument={onOpenDocument}
    />
  );
}
