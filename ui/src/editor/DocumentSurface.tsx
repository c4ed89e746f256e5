/**
 * The area of one document tab. Until the writing view exists every mode
 * shows the source pane; in "writing" and "split" the availability notice
 * says why, through the shell's single notice slot.
 */
import { useEffect } from "react";
import type { ViewMode } from "../services/settings";
import { t } from "../i18n/translate";
import { Editor, type EditorProps } from "./Editor";
import "./editor.css";

/** Above this many bytes the writing view is never mounted. */
export const WRITING_LIMIT = 1024 * 1024;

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
  /** Why the writing view is unavailable ("" withdraws the notice). */
  onAvailability?(reason: string, line: number | null): void;
}

/** Why the writing view cannot show this document, or "" in source mode. */
export function writingUnavailable(mode: ViewMode, bytes: number): string {
  if (mode === "source") return "";
  return bytes > WRITING_LIMIT ? t("ui.largeFileHint") : t("ui.sourceRequired");
}

export function DocumentSurface({ sessionKey, mode, displayZoom, editor, editorKey, loading, onAvailability }: DocumentSurfaceProps) {
  const reason = writingUnavailable(mode, editor.bytes);
  useEffect(() => {
    onAvailability?.(reason, null);
    return () => onAvailability?.("", null);
  }, [reason, onAvailability]);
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
      <section className="source-pane">
        {mode === "split" && <div className="pane-label">{t("ui.source")}</div>}
        {!loading && <Editor key={editorKey} {...editor} />}
      </section>
    </div>
  );
}
