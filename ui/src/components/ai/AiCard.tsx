/**
 * The AI card under the selection in the writing view: it sends the
 * selection (first asking for an instruction when the action wants one),
 * shows the answer as plain text while it streams, and replaces the
 * selection with it, inserts it after, or copies it.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { actionName, type AiAction } from "../../ai/actions";
import { needsInstruction } from "../../ai/prompt";
import { t } from "../../i18n/translate";
import { captureEdit, type EditAction, type EditTarget, type TargetSession } from "../../services/ai/target";
import type { AiProgress, AiTask } from "../../services/ai/task";
import { writeClipboardText } from "../../services/bridge";
import { errorMessage } from "../../services/errors";
import { applyAnswer, startRun, type RunSession } from "./run";
import { cardWidth, placeCard, type Box } from "./placement";
import "./ai.css";

/** How long the copy button shows its check mark. */
export const CONFIRM_MS = 1200;

export interface AiCardProps {
  session: RunSession & TargetSession;
  action: AiAction;
  /** Where the selection is drawn now, or null when it is not. */
  selectionRect: () => Box | null;
  onClose: () => void;
  /** Gives the keyboard back to the text. */
  onFocusText: () => void;
}

const isRtl = () => document.documentElement.dir === "rtl";

export function AiCard({ session, action, selectionRect, onClose, onFocusText }: AiCardProps) {
  const asks = needsInstruction(action);
  const [asking, setAsking] = useState(asks);
  const [instruction, setInstruction] = useState("");
  const [target, setTarget] = useState<EditTarget | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [progress, setProgress] = useState<AiProgress | null>(null);
  const [copied, setCopied] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const task = useRef<AiTask | null>(null);
  const captured = useRef<Promise<EditTarget | null> | null>(null);
  const latest = useRef({ onClose, onFocusText, selectionRect });
  latest.current = { onClose, onFocusText, selectionRect };

  const run = useCallback(
    (on: EditTarget, typed: string | null) => {
      task.current?.dispose();
      setError(null);
      setProgress({ state: "running", text: "", error: null });
      const handle = startRun(
        session, on, action, typed, true,
        (next) => task.current === handle && setProgress(next),
        (failure) => {
          if (task.current !== handle) return;
          setError(failure);
          setProgress(null);
        },
      );
      task.current = handle;
    },
    [session, action],
  );

  // Capture once, at opening; run at once unless an instruction is wanted first.
  useEffect(() => {
    let live = true;
    captured.current = session.flush().then(
      () => {
        const found = captureEdit(session, "selection");
        if (live) {
          setTarget(found);
          if (!asks) run(found, null);
        }
        return found;
      },
      (failure) => {
        throw failure;
      },
    ).catch((failure) => {
      if (live) setError(failure);
      return null;
    });
    return () => {
      live = false;
      task.current?.dispose();
      task.current = null;
    };
    // Opening is once per card: a new action opens a new card.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const close = useCallback(() => {
    const hadFocus = card.current?.contains(document.activeElement) ?? false;
    task.current?.dispose();
    latest.current.onClose();
    if (hadFocus) latest.current.onFocusText();
  }, []);

  const submit = () => {
    const typed = instruction.trim();
    if (typed === "") return;
    setAsking(false);
    latest.current.onFocusText();
    void captured.current?.then((found) => found && run(found, instruction));
  };

  const apply = (how: EditAction) => {
    if (!target || !progress) return;
    applyAnswer(session, target, progress.text, how, action.id).then(close, (failure) => setError(failure));
  };

  const copy = () => {
    writeClipboardText(progress?.text ?? "").then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), CONFIRM_MS);
      },
      (failure) => setError(failure),
    );
  };

  // Placement: on opening, when what the card shows changes, on every scroll and resize.
  const layout = useCallback(() => {
    const element = card.current;
    const rect = latest.current.selectionRect();
    if (!element || !rect) return;
    const width = cardWidth(window.innerWidth);
    const height = element.getBoundingClientRect().height;
    setPlace(placeCard(rect, { width, height }, { width: window.innerWidth, height: window.innerHeight }, isRtl()));
  }, []);
  useLayoutEffect(layout, [layout, progress?.text, asking, error]);
  useEffect(() => {
    window.addEventListener("scroll", layout, true);
    window.addEventListener("resize", layout);
    return () => {
      window.removeEventListener("scroll", layout, true);
      window.removeEventListener("resize", layout);
    };
  }, [layout]);

  // Escape and presses outside close; leaving for another application does not.
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      close();
    };
    const press = (event: Event) => {
      if (card.current && !card.current.contains(event.target as Node)) close();
    };
    document.addEventListener("keydown", key, true);
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("contextmenu", press, true);
    return () => {
      document.removeEventListener("keydown", key, true);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("contextmenu", press, true);
    };
  }, [close]);

  const text = progress?.text ?? "";
  const runError = progress?.state === "failed" ? progress.error : null;
  const shownError = error ?? runError;
  const done = progress?.state === "done";
  // A button press leaves the focus and the selection in the text.
  const keep = (event: React.MouseEvent) => event.preventDefault();

  return (
    <div
      ref={card}
      className="ai-card"
      role="dialog"
      aria-label={actionName(action)}
      style={{ width: cardWidth(window.innerWidth), left: place?.left ?? 0, top: place?.top ?? 0, visibility: place ? "visible" : "hidden" }}
    >
      <div className="ai-card-head">
        <span className="ai-card-title" data-icon={action.icon}>
          {actionName(action)}
        </span>
        <button type="button" className="ai-close" aria-label={t("ui.aiCardClose")} onMouseDown={keep} onClick={close}>
          ×
        </button>
      </div>
      {asking ? (
        <input
          className="ai-card-instruction"
          autoFocus
          aria-label={t("ui.instructionHint")}
          placeholder={t("ui.instructionHint")}
          value={instruction}
          onChange={(event) => setInstruction(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
            event.preventDefault();
            submit();
          }}
        />
      ) : (
        <div className="ai-card-body">
          {progress?.state === "running" && text === "" ? <p className="ai-status">{t("ui.generating")}</p> : <div className="ai-card-text">{text}</div>}
          {progress?.state === "cancelled" && <p className="ai-status">{t("ui.aiCancelled")}</p>}
        </div>
      )}
      {shownError !== null && shownError !== undefined && (
        <div className="ai-error" role="alert">
          <span>{errorMessage(shownError)}</span>
          {target && !asking && (
            <button type="button" onMouseDown={keep} onClick={() => run(target, asks ? instruction : null)}>
              {t("ui.aiRetry")}
            </button>
          )}
        </div>
      )}
      {!asking && (
        <div className="ai-card-buttons">
          {action.output === "replace" && (
            <>
              <button type="button" className="primary" disabled={!done} onMouseDown={keep} onClick={() => apply("replace")}>
                {t("ui.aiReplace")}
              </button>
              <button type="button" disabled={!done} onMouseDown={keep} onClick={() => apply("insert")}>
                {t("ui.insertAfter")}
              </button>
            </>
          )}
          <button type="button" disabled={text === ""} onMouseDown={keep} onClick={copy}>
            {copied ? "✓" : t("ui.aiCopy")}
          </button>
        </div>
      )}
    </div>
  );
}
