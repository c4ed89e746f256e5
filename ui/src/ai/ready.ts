/** Whether an action can be sent now, by the AI settings alone. */
import type { AiAction, ModelChoice, StoredAiAction } from "./actions";

export type ProxyMode = "system" | "none" | "custom";
export type ProxyScheme = "http" | "https" | "socks5";

/** How AI requests reach the network; the password lives in the keyring, apart from this. */
export interface AiProxy {
  mode: ProxyMode;
  scheme: ProxyScheme;
  host: string;
  port: number;
  username: string;
}

/** The AI settings as the engine answers `aiSettings`: no key or password, only whether one is stored. */
export interface AiSettings {
  enabled: boolean;
  provider: string;
  model: string;
  customBaseUrl: string;
  showAuthorship: boolean;
  proxy: AiProxy;
  barLimit: number;
  hasKey: Readonly<Record<string, boolean>>;
  hasProxyPassword: boolean;
  actions: readonly StoredAiAction[];
}

/** False while AI is off, the model is blank, or the provider cannot be reached: no base URL for "custom", no stored key for the others. */
export function aiReady(settings: AiSettings, action?: Pick<AiAction, "model"> | null): boolean {
  if (!settings.enabled) return false;
  const choice: ModelChoice = action?.model ?? { provider: settings.provider, model: settings.model };
  if (choice.model.trim() === "") return false;
  if (choice.provider === "custom") return settings.customBaseUrl.trim() !== "";
  return settings.hasKey[choice.provider] === true;
}
