/**
 * The area of one document tab: the source pane and, for a Markdown
 * document up to 1 MiB, the writing pane. The writing pane is mounted once
 * the source view is there and the mode first asks for it, and then stays
 * mounted (hidden in source mode) so the writing view keeps its document
 * and history. A chapter that opens in the writing view, its text held by
 * the session, has the writing pane first: the source view is built behind
 * it once its first frame is drawn, or as soon as the source pane shows.
 * While the writing view is unavailable the source pane shows in its place,
 * and the notice slot says why, with the refused line marked in the source
 * view.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ViewMode } from "../services/settings";
import type { Command } from "../commands/command";
import { t } from "../i18n/translate";
import { chunk } from "../components/chunk";
import type { DocumentSession } from "../session/documentSession";
import { Editor, type EditorProps } from "./Editor";
import { markRefusedLine } from "./refusedLine";
import type { RefusedPlace } from "./refusalActions";
import type { SourceView } from "./sourceView";
import { FindPanel, type FindRequest } from "./find/FindPanel";
import type { SearchTarget } from "./find/findModel";
import { sourceSearch } from "./find/sourceSearch";
import type { WritingHost } from "./find/writingSearch";
import { setModeCarry } from "../stores/tabs";
import type { SplitSync } from "./rich/split/SplitSync";
import { HEAD_FIRST, WRITING_LIMIT } from "./writingLimit";
import { readingPool } from "./rich/readingPool";
import { afterPaint } from "./afterPaint";
import "./editor.css";

/** A fence line of a diagram, at a line's start. */
const DIAGRAM_FENCE = /^(?:`{3,}|~{3,})[ \t]*mermaid\b/im;

export { WRITING_LIMIT };

// The writing view's code arrives on first need; the source view never waits for it.
const WritingEditor = chunk(() => import("./rich/WritingEditor").then((m) => m.WritingEditor));

/** The writing view's switches that change how text is drawn, never the file. */
export interface WritingLook {
  hyphenate: boolean;
  thaiSegmentation: boolean;
  invertedMarks: boolean;
  /** Table columns sized from what they hold (else the browser's own layout). */
  tableAutoWidth?: boolean;
  /** Focus mode, and what stays lit in it. */
  focusParagraph?: boolean;
  focusUnit?: "paragraph" | "sentence";
  /** The navigation strip is offered. */
  navigationStrip?: boolean;
}

export interface DocumentSurfaceProps {
  /** The tab's key, which labels the area. */
  sessionKey: string;
  mode: ViewMode;
  displayZoom: number;
  /** The source editor's properties. */
  editor: EditorProps;
  /** Changes when the source editor must be built anew (each segment of a paged document). */
  editorKey?: string | number;
  /** The text is still on its way: the pane stays empty. */
  loading?: boolean;
  /** The session holds the text without a source view, which may wait for the writing view's first frame. */
  sourceLater?: boolean;
  /** The writing view's drawing switches. */
  writing?: WritingLook;
  /** The document session, which the writing view is fed from; without one only the source pane shows. */
  session?: DocumentSession;
  /** Why the writing view is unavailable ("" withdraws the notice), the line it names, and the refusal's reason and detail. */
  onAvailability?(reason: string, line: number | null, refusal?: RefusedPlace | null): void;
  onError?(error: unknown): void;
  /** The shell's standing find request, if any: the find box shows over the pane in front. */
  find?: FindRequest | null;
  /** Immersive mode, and whether its bars are summoned (the find box keeps below them). */
  immersive?: boolean;
  barsSummoned?: boolean;
  onFindClose?(): void;
  /** When a selection brings the writing view's floating bar. */
  selectionToolbar?: "auto" | "always" | "never";
  /** In split view, whether a scroll by hand in one pane scrolls the other. */
  splitFollow?: boolean;
  /** The writing view hands its format commands to the shell as a getter, or null when they go. */
  onFormatSource?(source: (() => readonly Command[]) | null): void;
  /** A link to a document beside this one was followed in the writing view. */
  onOpenDocument?(path: string, anchor?: string): void;
}

/** The writing view's search target, built once its code and the view are there. */
function useWritingTarget(session: DocumentSession | undefined, wanted: boolean): SearchTarget | null {
  const [target, setTarget] = useState<{ host: unknown; target: SearchTarget } | null>(null);
  const [, setTick] = useState(0);
  const host = session?.projection as unknown as WritingHost | null | undefined;
  const ready = wanted && host != null && "view" in host && "doc" in host;
  // The writing view hands its controller to the session without telling this pane: look again shortly.
  useEffect(() => {
    if (!wanted || ready) return;
    const timer = setInterval(() => setTick((n) => n + 1), 100);
    return () => clearInterval(timer);
  }, [wanted, ready]);
  useEffect(() => {
    if (!ready || !session || !host || target?.host === host) return;
    let live = true;
    import("./find/writingSearch").then(
      (module) => live && setTarget({ host, target: module.writingSearch(host, session) }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [ready, session, host, target]);
  return ready && target?.host === host ? target.target : null;
}

/** Why the writing view cannot show this document at all (a plain-text one, or one without a session to feed it), or "" when it may try. */
export function writingUnavailable(mode: ViewMode, bytes: number, kind: "markdown" | "text" = "markdown"): string {
  if (mode === "source") return "";
  if (bytes > WRITING_LIMIT) return t("ui.largeFileHint");
  return kind === "text" ? t("ui.sourceRequired") : "";
}

export function DocumentSurface({
  sessionKey, mode, displayZoom, editor, editorKey, loading, sourceLater = false, session, writing: look, onAvailability, onError,
  find, immersive = false, barsSummoned = false, onFindClose, selectionToolbar = "auto", splitFollow = true, onFormatSource, onOpenDocument,
}: DocumentSurfaceProps) {
  const fixed = writingUnavailable(mode, editor.bytes, session ? editor.kind : "text");
  const [writing, setWriting] = useState<{ reason: string; line: number | null; refusal: RefusedPlace | null }>({ reason: "", line: null, refusal: null });
  const [sourceReady, setSourceReady] = useState(false);
  const [wanted, setWanted] = useState(() => mode !== "source" || session?.projection != null);
  const source = useRef<SourceView | null>(null);
  useEffect(() => {
    if (mode !== "source") setWanted(true);
  }, [mode]);

  const mayWrite = session !== undefined && editor.kind === "markdown" && editor.bytes <= WRITING_LIMIT;
  // Once due, the source view stays built for the life of the pane.
  const [sourceDue, setSourceDue] = useState(false);
  const [writingDrawn, setWritingDrawn] = useState(false);
  const waiting = sourceLater && !sourceDue && !loading;
  const mountWriting = mayWrite && (sourceReady || sourceLater) && wanted && !loading;
  // The writing view's code is fetched while the text still loads, not once the source view is up,
  // and once it is in, the view is built while the text is still on its way.
  useEffect(() => {
    if (mayWrite && wanted) WritingEditor.preload().catch(() => undefined);
  }, [mayWrite, wanted]);
  const early = mayWrite && wanted && loading === true;
  const preparedHere = useRef(false);
  useEffect(() => {
    if (!early || !session) return;
    let live = true;
    import("./rich/WritingEditor").then((writing) => {
      if (!live) return;
      preparedHere.current = true;
      writing.prepareWriting(session);
    }, () => undefined);
    return () => {
      live = false;
    };
  }, [early, session]);
  // A view built ahead that no mount took goes with the pane.
  useEffect(() => () => {
    if (session && preparedHere.current) import("./rich/WritingEditor").then((writing) => writing.dropPrepared(session), () => undefined);
  }, [session]);
  // So are the reading workers of a long chapter: their script loads on the page's turns between
  // the text's chunks and the source view's build, and they are ready when the first screen is drawn.
  const longChapter = mayWrite && editor.bytes > HEAD_FIRST;
  useEffect(() => {
    if (longChapter && wanted) readingPool()?.warm();
  }, [longChapter, wanted]);

  // A document with a diagram has the diagram engine fetched, and its first diagrams
  // drawn, while the writing view's own code arrives and builds.
  useEffect(() => {
    if (!mountWriting || !session) return;
    const text = session.text();
    if (!DIAGRAM_FENCE.test(text)) return;
    import("./rich/diagrams/diagrams").then((diagrams) => diagrams.preloadDiagrams(text), () => undefined);
  }, [mountWriting, session]);
  const reason = fixed || (mode !== "source" && mountWriting ? writing.reason : "");
  const line = fixed ? null : writing.line;
  const writingShown = mode !== "source" && mountWriting && reason === "";
  const buildSource = !waiting || mode !== "writing" || reason !== "";
  useEffect(() => {
    if (buildSource && !loading && !sourceDue) setSourceDue(true);
  }, [buildSource, loading, sourceDue]);
  // The writing view's first frame is drawn before the source view's build takes the page:
  // a task posted from a frame callback runs once that frame is painted.
  useEffect(() => {
    if (!writingDrawn || !waiting) return;
    return afterPaint(() => setSourceDue(true));
  }, [writingDrawn, waiting]);

  // The carry across a switch between the single views comes with its own small piece of the writing view's code.
  useEffect(() => {
    if (!mayWrite) return;
    let live = true;
    import("./rich/split/carry").then(
      (carry) => live && setModeCarry(carry),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [mayWrite]);

  // The split view's follower lives while the mode is "split".
  const shownBefore = useRef<ViewMode | null>(null);
  const follower = useRef<SplitSync | null>(null);
  const following = useRef(splitFollow);
  following.current = splitFollow;
  useEffect(() => {
    const before = shownBefore.current;
    shownBefore.current = mode;
    if (mode !== "split" || !session || !mayWrite) return;
    let live = true;
    let made: SplitSync | null = null;
    import("./rich/split/SplitSync").then(
      ({ SplitSync }) => {
        if (!live) return;
        made = new SplitSync(session, { following: following.current });
        follower.current = made;
        made.enter(before);
      },
      () => undefined,
    );
    return () => {
      live = false;
      made?.destroy();
      follower.current = null;
    };
  }, [mode, session, mayWrite]);
  useEffect(() => {
    if (follower.current) follower.current.following = splitFollow;
  }, [splitFollow]);

  const refusal = reason && !fixed ? writing.refusal : null;
  useEffect(() => {
    // The refusal goes along only when there is one; without it the notice has nothing to offer.
    if (refusal) onAvailability?.(reason, line, refusal);
    else onAvailability?.(reason, reason ? line : null);
    return () => onAvailability?.("", null);
  }, [reason, line, refusal, onAvailability]);

  // The refused line is marked in the source view, in the segment's own numbering.
  useEffect(() => {
    const view = source.current?.view;
    if (!view) return;
    const start = session?.startLine ?? 1;
    markRefusedLine(view, reason && line !== null ? line - start + 1 : null);
  }, [reason, line, session, sourceReady]);

  const onSourceView = editor.onSourceView;
  // Whether a source view built now comes behind or beside the writing view on screen, which
  // stays the editor in use, and whether the one built has not yet been shown alone.
  const behindNow = useRef(false);
  behindNow.current = writingShown;
  const unseen = useRef(false);
  const sourceEditor: EditorProps = {
    ...editor,
    onSourceView: (view) => {
      source.current = view;
      unseen.current = view !== null && behindNow.current;
      setSourceReady(view !== null);
      onSourceView?.(view, unseen.current);
    },
  };
  const writingAvailability = useCallback((next: string, at: number | null, place: RefusedPlace | null) => {
    setWritingDrawn(true);
    setWriting((was) => (was.reason === next && was.line === at ? was : { reason: next, line: at, refusal: place }));
  }, []);

  const sourceShown = !(mode === "writing" && writingShown);
  // A source view built behind the writing view becomes the editor in use when it shows alone.
  const sourceAlone = mode === "source" || !writingShown;
  const onSourceShown = editor.onSourceShown;
  useEffect(() => {
    if (!sourceAlone || !sourceReady || !unseen.current) return;
    unseen.current = false;
    onSourceShown?.();
  }, [sourceAlone, sourceReady, onSourceShown]);
  const sourceTarget = useMemo(() => (session ? sourceSearch(session) : null), [session]);
  const writingTarget = useWritingTarget(session, find != null && !sourceShown);
  const findPanel = (target: SearchTarget | null) =>
    find && session && target ? (
      <FindPanel
        doc={session}
        target={target}
        request={find}
        immersive={immersive}
        barsSummoned={barsSummoned}
        onClose={() => onFindClose?.()}
      />
    ) : null;

  return (
    <div
      className="document-area"
      id="document-panel"
      role="tabpanel"
      aria-labelledby={`tab-${sessionKey}`}
      aria-busy={loading ? true : undefined}
      data-mode={mode}
      style={{ ["--display-scale" as string]: String(displayZoom / 100) }}
    >
      <section className="source-pane" hidden={mode === "writing" && writingShown}>
        {mode === "split" && <div className="pane-label">{t("ui.source")}</div>}
        {!loading && (sourceDue || buildSource) && <Editor key={editorKey} {...sourceEditor} />}
        {sourceShown && findPanel(sourceTarget)}
      </section>
      {mountWriting && session && (
        <div className="writing-container" hidden={!writingShown}>
          <WritingEditor
            session={session}
            readOnly={editor.readOnly}
            lang={editor.lang}
            typewriter={editor.typewriter === true}
            look={look}
            onAvailability={writingAvailability}
            onError={(error) => {
              // A writing view that could not be made leaves the text to the source view.
              setSourceDue(true);
              onError?.(error);
            }}
            immersive={immersive}
            chromeVisible={barsSummoned}
            selectionToolbar={selectionToolbar}
            onFormatSource={onFormatSource}
            onOpenDocument={onOpenDocument}
          />
          {!sourceShown && findPanel(writingTarget)}
        </div>
      )}
    </div>
  );
}
