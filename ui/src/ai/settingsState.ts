/**
 * The window's copy of the AI settings, read when the window is ready, when
 * it gets the focus and after each run: enough to know whether AI is on and
 * whether an action is ready. The settings dialog's hook takes its place.
 */
import { useEffect, useSyncExternalStore } from "react";
import { request } from "../services/bridge";
import type { AiSettings } from "./ready";

export const AI_SETTINGS_OFF: AiSettings = Object.freeze({
  enabled: false, provider: "openai", model: "", customBaseUrl: "", showAuthorship: true, barLimit: 4, hasKey: {}, actions: [],
});

let current: AiSettings = AI_SETTINGS_OFF;
let asked = 0;
const listeners = new Set<() => void>();

/** Asks the engine again; a later answer wins, a failure keeps what was known. */
export async function refreshAiSettings(): Promise<AiSettings> {
  const ticket = ++asked;
  try {
    const answer = await request<AiSettings>({ type: "aiSettings" });
    if (ticket === asked) {
      current = { ...AI_SETTINGS_OFF, ...answer };
      for (const listener of [...listeners]) listener();
    }
  } catch {
    // The settings stay as last read; the writer sees AI as it was.
  }
  return current;
}

export const aiSettingsNow = (): AiSettings => current;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The AI settings, read once `ready` and again on every focus of the window. */
export function useAiSettingsState(ready: boolean): AiSettings {
  const settings = useSyncExternalStore(subscribe, aiSettingsNow, aiSettingsNow);
  useEffectOnReady(ready);
  return settings;
}

function useEffectOnReady(ready: boolean): void {
  useEffect(() => {
    if (!ready) return;
    void refreshAiSettings();
    const focus = () => void refreshAiSettings();
    window.addEventListener("focus", focus);
    return () => window.removeEventListener("focus", focus);
  }, [ready]);
}
