import { useEffect, useRef } from "react";
import type { Command } from "./command";
import { isTypingPress, pressMatches } from "./accelerator";
import { releasedToCommands } from "./release";
import { composing } from "../services/keyboard";
import { swallowedBrowserKey } from "../services/browserKeys";
import { onMac } from "../services/bridge";

/**
 * Runs a command when its key is pressed: one window key listener, installed
 * once, that reads the latest lists through references so no key typed
 * during a re-render is lost. A press another handler cancelled is left alone
 * unless a view released it to the commands or the browser-key guard cancelled it; typing presses are never looked
 * up, and the writing view's list (`editorCommands`) is built only for a press
 * no window command took. Disabled commands and those the writing view runs
 * itself are skipped.
 */
export function useCommandKeys(commands: readonly Command[], editorCommands?: () => readonly Command[]): void {
  const latest = useRef(commands);
  const editor = useRef(editorCommands);
  latest.current = commands;
  editor.current = editorCommands;
  useEffect(() => {
    const mac = onMac();
    const tryList = (list: readonly Command[], event: KeyboardEvent): boolean => {
      for (const command of list) {
        if (command.disabled || command.handledByEditor) continue;
        const keys = [command.accelerator, ...(command.alternates ?? [])].filter((k): k is string => !!k);
        if (!pressMatches(event, keys, mac)) continue;
        event.preventDefault();
        command.run();
        return true;
      }
      return false;
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented && !releasedToCommands(event) && !swallowedBrowserKey(event)) return;
      if (composing(event) || isTypingPress(event, mac)) return;
      if (tryList(latest.current, event)) return;
      const more = editor.current?.();
      if (more) tryList(more, event);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
