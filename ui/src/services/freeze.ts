/**
 * The freeze watch: notices when the window's main thread was held for seconds and
 * names the command that ran last. It only reports to the console; nothing is stored
 * or sent anywhere.
 */

/** Period of the watch's timer. */
export const BEAT_MS = 1000;
/** A beat later than this counts as a freeze. */
export const FROZEN_MS = 3000;
/** A beat at least this late is a computer that slept, not a freeze. */
export const ASLEEP_MS = 600000;

/** One freeze: how long the window was held and the command run last ("" before any). */
export interface Freeze {
  gapMs: number;
  lastCommand: string;
}

let lastCommand = "";

/** Records a command id as the one that ran last. */
export function noteCommand(id: string): void {
  lastCommand = id;
}

/** The same commands, each noting its id before it runs. */
export function noted<T extends { id: string; run: () => void }>(commands: readonly T[]): T[] {
  return commands.map((command) => ({
    ...command,
    run: () => {
      noteCommand(command.id);
      command.run();
    },
  }));
}

/** The freeze's length in ms for a beat at `now` after one at `previous`, or null. */
export function freezeGap(previous: number, now: number): number | null {
  const lateness = now - previous - BEAT_MS;
  return lateness > FROZEN_MS && lateness < ASLEEP_MS ? lateness : null;
}

function warn(freeze: Freeze): void {
  console.warn("kavelu: freeze", freeze);
}

/**
 * Starts the watch; returns the function that stops it. A hidden window's beats count
 * for nothing: the measure restarts whenever visibility changes.
 */
export function watchFreezes(report: (freeze: Freeze) => void = warn): () => void {
  let last = Date.now();
  const beat = () => {
    const now = Date.now();
    const gap = freezeGap(last, now);
    last = now;
    if (gap === null || document.visibilityState === "hidden") return;
    try {
      report({ gapMs: Math.round(gap), lastCommand });
    } catch {
      // A report that fails must not stop the watch.
    }
  };
  const restart = () => {
    last = Date.now();
  };
  const timer = setInterval(beat, BEAT_MS);
  document.addEventListener("visibilitychange", restart);
  return () => {
    clearInterval(timer);
    document.removeEventListener("visibilitychange", restart);
  };
}
