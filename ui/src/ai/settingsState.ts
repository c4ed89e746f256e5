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
/** The last answer as the engine gave it, with the parts of the configuration this window does not use (the proxy). */
let answered: Record<string, unknown> | null = null;
let asked = 0;
const listeners = new Set<() => void>();

/** Asks the engine again; a later answer wins, a failure keeps what was known. */
export async function refreshAiSettings(): Promise<AiSettings> {
  const ticket = ++asked;
  try {
    const answer = await request<AiSettings>({ type: "aiSettings" });
    if (ticket === asked) {
      answered = answer as unknown as Record<string, unknown>;
      current = { ...AI_SETTINGS_OFF, ...answer };
      for (const listener of [...listeners]) listener();
    }
  } catch {
    // The settings stay as last read; the writer sees AI as it was.
  }
  return current;
}

export const aiSettingsNow = (): AiSettings => current;

/**
 * Shows or hides the AI marks: the stored configuration is read again and sent back
 * with only that switch changed, the stored key left as it is. Without a fresh answer
 * nothing is sent, so a proxy this window never read is not overwritten.
 */
const lastAnswer = (): Record<string, unknown> | null => answered;

export async function setShowAuthorship(show: boolean): Promise<void> {
  answered = null;
  const known = await refreshAiSettings();
  const raw = lastAnswer();
  if (!raw) throw new Error("the AI settings could not be read");
  const config = {
    enabled: known.enabled, provider: known.provider, model: known.model, customBaseUrl: known.customBaseUrl,
    showAuthorship: show, proxy: raw.proxy, barLimit: known.barLimit,
  };
  await request({ type: "configureAi", config, key: null });
  await refreshAiSettings();
}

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
