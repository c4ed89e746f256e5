/**
 * The screenshot log from the pages: every line is sent and forgotten, since
 * the log must never hold a capture up; the engine puts the window's label
 * in front.
 */
import { request } from "../services/bridge";
import { errorMessage } from "../services/errors";

export function shotLog(message: string): void {
  request({ type: "screenshotLog", message }).catch(() => undefined);
}

/** An error as "{name}: {message}", anything else as its message text. */
export function shotReason(reason: unknown): string {
  if (reason instanceof Error) return `${reason.name}: ${reason.message}`;
  return errorMessage(reason);
}

/** Page errors and unhandled rejections into the screenshot log. */
export function logShotErrors(): void {
  window.addEventListener("error", (event) => shotLog(`error: ${event.message} at ${event.filename}:${event.lineno}:${event.colno}`));
  window.addEventListener("unhandledrejection", (event) => shotLog(`unhandled rejection: ${shotReason(event.reason)}`));
}
