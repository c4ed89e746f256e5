/**
 * A version of the document shown over its editor, read-only: in the
 * writing view's own rendering when the document is shown there (as source
 * when the writing view refuses the version), else as source; the blocks
 * that differ from the document marked on it. The strip above steps to
 * older and newer versions, names the version, sums up the difference and
 * restores it whole; hovering a marked block offers to put that block back.
 */
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { ContextMenu, spotAt, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { RenameField } from "../components/RenameField";
import { t } from "../i18n/translate";
import { interfaceWords } from "../i18n/words";
import { writeClipboardText } from "../services/bridge";
import {
  blockMark, forgetHistory, nameVersion, summaryText, versionTitle,
} from "../services/history";
import { composing } from "../services/keyboard";
import type { DocumentSession } from "../session/documentSession";
import { focusEditor } from "../components/dismiss";
import { FADE_MS, FOCUS_HISTORY, historyPreview, opensFolded, type HistoryPreview } from "../stores/historyPreview";
import { markdownColouring } from "./colouring";
import type { WritingLook } from "./DocumentSurface";
import { lineDirection } from "./direction";
import { HISTORY_BLOCK, historyMarks, setHistoryMarks, sourceHistoryMarks, type MarkOptions } from "./historySource";
import type { WritingPreview } from "./rich/writingPreview";
import "./history.css";

export interface VersionPreviewProps {
  session: DocumentSession;
  preview: HistoryPreview;
  /** Whether the document is shown in the writing view (Markdown, not source only, not too large, not refused). */
  writing: boolean;
  look?: WritingLook;
  displayZoom?: number;
  /** Opens a text as a new untitled document. */
  onSaveCopy(text: string): void;
  onError(error: unknown): void;
}

const previewTheme = EditorView.theme({
  "&": { height: "100%", fontSize: "calc(15px * var(--display-scale, 1))" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "var(--font-code)", lineHeight: "1.85" },
  ".cm-content": { padding: "22px 0 30px" },
  ".cm-line": { paddingInline: "14px 28px" },
});

const NAME_LIMIT = 100;

/** The place of the "Restore this" button: the block, and where in the preview its first marked node ends. */
interface Hover {
  index: number;
  x: number;
  y: number;
  rtl: boolean;
}

const labelOfRun = (count: number) => t("ui.historySameRun", { count });

export function VersionPreview({ session, preview, writing, look, displayZoom = 100, onSaveCopy, onError }: VersionPreviewProps) {
  const { version, versions, text, comparison, restored } = preview;
  const body = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLElement>(null);
  const writingHost = useRef<HTMLDivElement>(null);
  const sourceHost = useRef<HTMLDivElement>(null);
  const sourceView = useRef<EditorView | null>(null);
  const [written, setWritten] = useState<WritingPreview | null>(null);
  const [refused, setRefused] = useState(false);
  const [onlyChanges, setOnlyChanges] = useState(false);
  const decided = useRef<number | null>(null);
  const [menu, setMenu] = useState<MenuSpot | null>(null);
  const [naming, setNaming] = useState(false);
  const [hover, setHover] = useState<Hover | null>(null);
  const mode: "writing" | "source" = writing && !refused ? "writing" : "source";
  const index = versions.findIndex((v) => v.id === version.id);
  const older = index >= 0 ? versions[index + 1] : undefined;
  const newer = index > 0 ? versions[index - 1] : undefined;
  const textReady = preview.textOf === version.id && text !== null;
  const readOnly = session.readOnly;

  // Long comparisons open with only the differences, once per version.
  useEffect(() => {
    if (!comparison || decided.current === preview.textOf) return;
    decided.current = preview.textOf;
    setOnlyChanges(opensFolded(comparison));
  }, [comparison, preview.textOf]);

  // The writing view comes with its own code, once the first text is there.
  const wantWriting = mode === "writing" && text !== null;
  useEffect(() => {
    if (!wantWriting || written) return;
    let live = true;
    import("./rich/writingPreview")
      .then(({ WritingPreview }) => WritingPreview.create(session.info, text, onError))
      .then(
        (preview) => {
          if (live) setWritten(preview);
          else preview.destroy();
        },
        (error) => live && onError(error),
      );
    return () => {
      live = false;
    };
    // Built once per preview; later texts go in as changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wantWriting, written]);
  useEffect(() => () => written?.destroy(), [written]);
  useLayoutEffect(() => {
    const host = writingHost.current;
    if (written && host && written.root.parentElement !== host) host.append(written.root);
  }, [written, mode]);
  useEffect(() => {
    if (written && look) written.setLook(look);
  }, [written, look?.hyphenate, look?.thaiSegmentation, look?.invertedMarks, look?.tableAutoWidth]); // eslint-disable-line react-hooks/exhaustive-deps

  // The source preview lives while the preview shows source.
  useEffect(() => {
    const host = sourceHost.current;
    if (mode !== "source" || !host) return;
    const view = new EditorView({
      parent: host,
      state: EditorState.create({
        doc: "",
        extensions: [
          EditorState.readOnly.of(true),
          EditorView.lineWrapping,
          markdownColouring(),
          lineDirection,
          historyMarks,
          previewTheme,
          EditorView.contentAttributes.of({ "aria-label": t("ui.historyTitle"), dir: "ltr", tabindex: "0" }),
        ],
      }),
    });
    sourceView.current = view;
    return () => {
      sourceView.current = null;
      view.destroy();
    };
  }, [mode]);

  // The text goes in, then its marks; while another version is on its way the marks on screen stay.
  const options: MarkOptions = { restored, onlyChanges, foldLabel: labelOfRun };
  useEffect(() => {
    if (text === null) return;
    if (mode === "writing") {
      if (!written) return;
      written.show(text);
      if (written.reason) {
        setRefused(true);
        return;
      }
      if (comparison) written.mark(text, comparison, options);
      return;
    }
    const view = sourceView.current;
    if (!view) return;
    if (view.state.doc.length !== text.length || view.state.doc.toString() !== text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    }
    if (comparison) view.dispatch({ effects: setHistoryMarks.of(sourceHistoryMarks(view.state.doc, comparison, options)) });
    // The options are rebuilt every render; what they are made of is listed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, comparison, restored, onlyChanges, mode, written]);

  // Another version fades in.
  useEffect(() => {
    const element = body.current;
    if (!element || typeof element.animate !== "function") return;
    element.animate([{ opacity: 0.55 }, { opacity: 1 }], { duration: FADE_MS, easing: "ease-out" });
  }, [version.id]);

  // Escape leaves the preview unless something else is open or took the key. The
  // keyboard, when it was in the preview, goes back to the history's list (or, with
  // the list not shown, to the document) instead of being lost with the preview.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || composing(event)) return;
      if (document.querySelector(".dialog, .context-menu")) return;
      const held = !!frame.current?.contains(document.activeElement);
      historyPreview.closePreview();
      if (!held) return;
      if (document.querySelector(".history-panel")) window.dispatchEvent(new Event(FOCUS_HISTORY));
      else focusEditor();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const show = (target: (typeof versions)[number] | undefined) => {
    if (target) historyPreview.showVersion(session, target, versions, onError);
  };

  const rename = async (name: string) => {
    const renamed = await nameVersion(version.id, name);
    historyPreview.historyChanged();
    historyPreview.listedAgain(session, versions.map((v) => (v.id === renamed.id ? renamed : v)));
  };

  const onPointerMove = (event: React.PointerEvent) => {
    const target = event.target as Element;
    if (target.closest(".history-restore")) return;
    const marked = target.closest(`[${HISTORY_BLOCK}]`);
    if (!comparison || !marked || !body.current?.contains(marked)) {
      if (hover) setHover(null);
      return;
    }
    const blockIndex = Number(marked.getAttribute(HISTORY_BLOCK));
    const first = body.current.querySelector(`[${HISTORY_BLOCK}="${blockIndex}"]`) ?? marked;
    const box = first.getBoundingClientRect();
    const frame = body.current.getBoundingClientRect();
    const rtl = getComputedStyle(first).direction === "rtl";
    const next = { index: blockIndex, x: (rtl ? box.left : box.right) - frame.left, y: box.top - frame.top, rtl };
    if (!hover || hover.index !== next.index || hover.x !== next.x || hover.y !== next.y) setHover(next);
  };

  const hovered = hover && comparison ? comparison.blocks[hover.index] : undefined;
  const hoveredMark = hovered ? blockMark(hovered, restored) : null;

  const menuGroups: MenuItem[][] = [
    [{ id: "onlyChanges", label: `${onlyChanges ? "✓ " : ""}${t("ui.historyOnlyChanges")}`, run: () => setOnlyChanges((on) => !on) }],
    [
      { id: "saveCopy", label: t("ui.historySaveCopy"), disabled: !textReady, run: () => textReady && onSaveCopy(text) },
      { id: "copyText", label: t("ui.historyCopyText"), disabled: !textReady, run: () => void writeClipboardText(text ?? "").catch(onError) },
      { id: "name", label: t("ui.historyNameThis"), run: () => setNaming(true) },
    ],
    [
      {
        id: "forget",
        label: t("ui.historyForget"),
        run: () => {
          historyPreview.closePreview();
          forgetHistory(session.info.id).then(() => historyPreview.historyChanged(), onError);
        },
      },
    ],
  ];

  return (
    <section
      ref={frame}
      className="version-preview"
      aria-label={t("ui.historyTitle")}
      data-mode={mode}
      style={{ ["--display-scale" as string]: String(displayZoom / 100) }}
    >
      <div className="history-strip">
        <button type="button" className="icon-button" aria-label={t("ui.historyOlder")} title={t("ui.historyOlder")} disabled={!older} onClick={() => show(older)}>
          ◀
        </button>
        <button type="button" className="icon-button" aria-label={t("ui.historyNewer")} title={t("ui.historyNewer")} disabled={!newer} onClick={() => show(newer)}>
          ▶
        </button>
        {naming ? (
          <RenameField
            plain
            name={version.name ?? ""}
            label={t("ui.historyName")}
            maxLength={NAME_LIMIT}
            rename={rename}
            done={() => setNaming(false)}
          />
        ) : (
          <strong className="history-title">{versionTitle(version, interfaceWords)}</strong>
        )}
        {comparison && <span className="history-summary">{summaryText(comparison.summary, interfaceWords)}</span>}
        <span className="history-strip-space" />
        <button
          type="button"
          className="history-restore-all"
          disabled={readOnly || !comparison}
          title={readOnly ? t("ui.historyReadOnly") : undefined}
          onClick={() => void historyPreview.restoreWhole(onError)}
        >
          {t("ui.historyRestoreAll")}
        </button>
        <button
          type="button"
          className="icon-button history-more"
          aria-label={t("ui.moreActions")}
          title={t("ui.moreActions")}
          onClick={(event) => setMenu(spotAt(event.currentTarget))}
        >
          ⋯
        </button>
        <button type="button" className="history-back" onClick={() => historyPreview.closePreview()}>
          {t("ui.historyBack")}
        </button>
      </div>
      <div ref={body} className="history-body" onPointerMove={onPointerMove} onPointerLeave={() => setHover(null)}>
        {mode === "writing" ? (
          <div ref={writingHost} className="writing-scroll history-writing" data-read-only="" onScroll={() => setHover(null)} />
        ) : (
          <div ref={sourceHost} className="history-source" onScrollCapture={() => setHover(null)} />
        )}
        {hover && hovered && hoveredMark && (
          <button
            type="button"
            className="history-restore"
            data-rtl={hover.rtl ? "" : undefined}
            style={{ left: hover.x, top: hover.y }}
            disabled={readOnly || hoveredMark === "restored"}
            title={readOnly ? t("ui.historyReadOnly") : undefined}
            onClick={() => void historyPreview.restoreBlock(hovered, onError)}
          >
            {t(hoveredMark === "restored" ? "ui.historyRestored" : "ui.historyRestoreBlock")}
          </button>
        )}
      </div>
      {menu && <ContextMenu at={menu} groups={menuGroups} close={() => setMenu(null)} />}
    </section>
  );
}

