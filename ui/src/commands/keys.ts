import { useEffect, useRef } from "react";
import type { Command } from "./command";
import { pressMatches } from "./accelerator";
import { composing } from "../services/keyboard";
import { onMac } from "../services/bridge";

/**
 * Runs a command when its key is pressed: a window key listener that leaves
 * alone presses already handled, input-method presses and AltGr.
 */
export function useCommandKeys(commands: readonly Command[]): void {
  const latest = useRef(commands);
  latest.current = commands;
  useEffect(() => {
    const mac = onMac();
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || composing(event)) return;
      for (const command of latest.current) {
        const keys = [command.accelerator, ...(command.alternates ?? [])].filter((k): k is string => !!k);
        if (!pressMatches(event, keys, mac)) continue;
        event.preventDefault();
        if (!command.disabled) command.run();
        return;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
