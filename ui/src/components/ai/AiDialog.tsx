/**
 * The AI dialog: one of five actions on the selection or the whole document,
 * the answer previewed as it streams, then replaced or inserted as one step
 * undo takes back, with the version history sealed around it.
 */
import { useEffect, useRef, useState } from "react";
import { actionName, type AiAction } from "../../ai/actions";
import { needsInstruction } from "../../ai/prompt";
import { t } from "../../i18n/translate";
import { captureEdit, type EditAction, type EditScope, type EditTarget, type TargetSession } from "../../services/ai/target";
import type { AiProgress, AiTask } from "../../services/ai/task";
import { writeClipboardText } from "../../services/bridge";
import { errorMessage, LocalizedError } from "../../services/errors";
import { Dialog } from "../Dialog";
import { radioChoice } from "./popover";
import { applyAnswer, startRun, type RunSession } from "./run";
import "./ai.css";

/** The actions the dialog offers, in this order. */
export const DOCUMENT_ACTIONS = ["polish", "shorten", "summarize", "translate", "ask"] as const;

export interface AiDialogProps {
  session: RunSession & TargetSession;
  actions: readonly AiAction[];
  onClose: () => void;
}

export function AiDialog({ session, actions, onClose }: AiDialogProps) {
  const offered = DOCUMENT_ACTIONS.map((id) => actions.find((action) => action.id === id)).filter((a): a is AiAction => !!a);
  const [actionId, setActionId] = useState(offered[0]?.id ?? "");
  const action = offered.find((a) => a.id === actionId) ?? offered[0];
  const [scope, setScope] = useState<EditScope>("selection");
  const [target, setTarget] = useState<EditTarget | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [progress, setProgress] = useState<AiProgress | null>(null);
  const [busy, setBusy] = useState(false);
  const [applied, setApplied] = useState(false);
  const [cancelled, setCancelled] = useState(false);
  const [instruction, setInstruction] = useState("");
  const task = useRef<AiTask | null>(null);

  useEffect(() => () => task.current?.dispose(), []);

  useEffect(() => {
    let live = true;
    session
      .flush()
      .then(() => {
        if (!live) return;
        setTarget(captureEdit(session, scope));
        setError(null);
      })
      .catch((failure) => {
        if (!live) return;
        setTarget(null);
        setError(failure);
      });
    return () => {
      live = false;
    };
  }, [session, scope]);

  const asks = action ? needsInstruction(action) : false;
  const text = progress?.text ?? "";
  const runError = progress?.state === "failed" ? progress.error : null;
  const shownError = error ?? runError;
  const canGenerate = !!target && target.text.length > 0 && !applied && !(asks && instruction.trim() === "");

  const generate = () => {
    if (!target || !action) return;
    if (!target.valid()) {
      setError(new LocalizedError("ui.aiStale"));
      return;
    }
    task.current?.dispose();
    setError(null);
    setProgress(null);
    setCancelled(false);
    setBusy(true);
    const handle = startRun(
      session, target, action, instruction, false,
      (next) => {
        if (task.current !== handle) return;
        setProgress(next);
        if (next.state !== "running") setBusy(false);
        if (next.state === "cancelled") setCancelled(true);
      },
      (failure) => {
        if (task.current !== handle) return;
        setError(failure);
        setProgress(null);
        setBusy(false);
      },
    );
    task.current = handle;
  };

  const apply = (how: EditAction) => {
    if (!target || !action) return;
    applyAnswer(session, target, text, how, action.id).then(
      () => setApplied(true),
      (failure) => setError(failure),
    );
  };

  const copy = () => void writeClipboardText(text).catch((failure) => setError(failure));

  const status = applied ? t("ui.aiApplied") : busy ? t("ui.generating") : cancelled ? t("ui.aiCancelled") : progress?.state === "done" ? t("ui.aiDone") : "";
  const ready = progress?.state === "done" && !busy && !applied;
  const count = target?.text.length ?? 0;

  return (
    <Dialog label={t("ui.aiTitle")} size="medium" modeless className="ai-dialog" onClose={onClose}>
      {(close) => (
        <>
          <div className="ai-dialog-head">
            <h2 className="dialog-title">{t("ui.aiTitle")}</h2>
            <button type="button" className="ai-close" aria-label={t("ui.closeAi")} onClick={close}>
              ×
            </button>
          </div>
          <div className="dialog-body ai-dialog-body">
            <fieldset className="ai-scope" disabled={busy || progress !== null}>
              <legend>{t("ui.sendScope")}</legend>
              {(["selection", "document"] as const).map((choice) => (
                <label key={choice}>
                  <input type="radio" name="ai-scope" value={choice} {...radioChoice(scope === choice, () => setScope(choice))} />
                  {t(choice === "selection" ? "ui.selectionOnly" : "ui.fullDocument")}
                </label>
              ))}
            </fieldset>
            <label className="ai-field">
              <span>{t("ui.action")}</span>
              <select value={action?.id ?? ""} disabled={busy} onChange={(event) => setActionId(event.target.value)}>
                {offered.map((a) => (
                  <option key={a.id} value={a.id}>
                    {actionName(a)}
                  </option>
                ))}
              </select>
            </label>
            {asks && (
              <textarea className="ai-instruction" rows={3} value={instruction} aria-label={t("ui.instructionHint")} placeholder={t("ui.instructionHint")} onChange={(event) => setInstruction(event.target.value)} />
            )}
            <details className="ai-send">
              <summary>{t("ui.sendCount", { count })}</summary>
              <pre className="ai-send-text">{count > 0 ? target!.text : t("ui.selectTextHint")}</pre>
            </details>
            {status && <p className="ai-status" role="status">{status}</p>}
            {shownError !== null && shownError !== undefined && (
              <p className="ai-error" role="alert">
                {errorMessage(shownError)}
              </p>
            )}
            {text !== "" && <textarea className="ai-preview" readOnly aria-label={t("ui.aiPreview")} value={text} rows={8} />}
          </div>
          <div className="dialog-buttons">
            <button type="button" disabled={text === ""} onClick={copy}>
              {t("ui.copyResult")}
            </button>
            {action?.output === "replace" && (
              <>
                <button type="button" disabled={!ready} onClick={() => apply("insert")}>
                  {t("ui.insertAfter")}
                </button>
                <button type="button" disabled={!ready} onClick={() => apply("replace")}>
                  {t("ui.replaceOriginal")}
                </button>
              </>
            )}
            {busy ? (
              <button type="button" className="primary" onClick={() => void task.current?.cancel().catch((failure) => setError(failure))}>
                {t("ui.cancelGeneration")}
              </button>
            ) : (
              <button type="button" className="primary" disabled={!canGenerate} onClick={generate}>
                {t("ui.generate")}
              </button>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}
