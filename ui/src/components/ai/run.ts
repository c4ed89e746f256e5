/**
 * What the AI card and the AI dialog share: starting a run on a target, and
 * putting the answer into the document as one step with the version history
 * sealed before and after it.
 */
import type { AiAction } from "../../ai/actions";
import { instructionFor, type PromptSession } from "../../ai/prompt";
import { refreshAiSettings } from "../../services/ai/settings";
import { LocalizedError } from "../../services/errors";
import { AiTask, type AiProgress } from "../../services/ai/task";
import type { EditAction, EditTarget } from "../../services/ai/target";

/** What a run and an apply need of a document session. */
export interface RunSession extends PromptSession {
  readonly info: { readonly id: string; readonly revision?: number; readonly path?: string | null; readonly language?: string | null };
  flush(): Promise<void>;
  sealHistory(cause?: string): Promise<void>;
}

/**
 * Makes a task handle and starts it once the session's edits have reached
 * the engine, so the run names the revision the engine holds. The handle is
 * returned at once, so its owner can let go of it while it starts.
 */
export function startRun(
  session: RunSession,
  target: EditTarget,
  action: AiAction,
  instruction: string | null,
  withAction: boolean,
  changed: (progress: AiProgress) => void,
  failed: (error: unknown) => void,
): AiTask {
  const ended = (progress: AiProgress) => {
    changed(progress);
    // A run may have changed what is known of the settings (a model retired, a key refused).
    if (progress.state !== "running") void refreshAiSettings();
  };
  const task = new AiTask(ended, failed);
  void (async () => {
    await session.flush();
    if (task.disposed) return;
    if (!target.valid()) throw new LocalizedError("ui.selectionStale");
    await task.start({
      id: session.info.id,
      revision: session.info.revision ?? 0,
      text: target.text,
      instruction: instructionFor(action, session, target, instruction),
      ...(action.model ? { model: action.model } : {}),
      ...(withAction ? { action: action.id } : {}),
    });
  })().catch((error) => {
    if (!task.disposed) failed(error);
  });
  return task;
}

/**
 * The answer into the document as one undoable step. A document with a file
 * has its history sealed before (no cause) and after ("ai:" and the action's
 * id); a failed seal is of no account. A failed apply throws and changes nothing.
 */
export async function applyAnswer(session: RunSession, target: EditTarget, text: string, how: EditAction, actionId: string): Promise<void> {
  const filed = !!session.info.path;
  if (filed) await session.sealHistory().catch(() => undefined);
  target.apply(text, how);
  if (filed) await session.sealHistory(`ai:${actionId}`).catch(() => undefined);
}
