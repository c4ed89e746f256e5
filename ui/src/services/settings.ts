/**
 * What a window knows of the settings record before and beside the engine:
 * the record shown until the engine answers, the broadcast that tells other
 * windows of a change, and the record a reset stores.
 */
import { emit, inDesktop, listen } from "./bridge";

export type ViewMode = "writing" | "split" | "source";

/** The settings record as the engine exchanges it (43 keys; `language` absent means "auto"). */
export interface Settings {
  language?: string;
  restoreSession: boolean;
  autosave: boolean;
  autosaveMs: number;
  displayZoom: number;
  mode: ViewMode;
  immersive: boolean;
  typewriter: boolean;
  focusParagraph: boolean;
  focusUnit: "paragraph" | "sentence";
  measure: number;
  tableAutoWidth: boolean;
  hyphenate: boolean;
  invertedMarks: boolean;
  thaiSegmentation: boolean;
  markdownKeysPassThrough: boolean;
  hijriDates: boolean;
  sourceWrap: boolean;
  selectionToolbar: "auto" | "always" | "never";
  navigationStrip: boolean;
  splitFollow: boolean;
  sidebarWidth: number;
  spacing: number;
  spacingChosen: boolean;
  headingRules: boolean;
  headingRulesChosen: boolean;
  interfaceFont: string;
  writingFont: string;
  codeFont: string;
  promptDefaultApp: boolean;
  defaultAppAskedAt: number;
  showTextFiles: boolean;
  theme: string;
  themeLight: string;
  themeDark: string;
  themeChosen: boolean;
  telemetry: boolean;
  versionHistory: boolean;
  /** Whether the writing view draws the ground under the AI's sentences; the marks are kept either way. */
  showAuthorship: boolean;
  screenshotShortcut: string;
  shortcuts: Record<string, string | null>;
  exportTemplates: Record<string, string>;
  exportVertical: Record<string, boolean>;
}

/** The default step of the spacing table. */
export const defaultSpacing = 2;
/** The shipped global screenshot shortcut. */
export const DEFAULT_SHORTCUT = "Control+Alt+S";
/** The event (and browser channel) name of settings broadcasts. */
export const SETTINGS_EVENT = "kavelu:settings";

/** The record a window shows from its first render until the engine's reply replaces it. */
export const defaultSettings: Readonly<Settings> = Object.freeze({
  restoreSession: true,
  autosave: true,
  autosaveMs: 1500,
  displayZoom: 100,
  mode: "writing",
  immersive: true,
  typewriter: false,
  focusParagraph: false,
  focusUnit: "paragraph",
  measure: 0,
  tableAutoWidth: true,
  hyphenate: false,
  invertedMarks: true,
  thaiSegmentation: true,
  markdownKeysPassThrough: false,
  hijriDates: false,
  sourceWrap: true,
  selectionToolbar: "auto",
  navigationStrip: true,
  splitFollow: true,
  sidebarWidth: 260,
  spacing: defaultSpacing,
  spacingChosen: false,
  headingRules: false,
  headingRulesChosen: false,
  interfaceFont: "system",
  writingFont: "system",
  codeFont: "system",
  promptDefaultApp: false,
  defaultAppAskedAt: 0,
  showTextFiles: false,
  theme: "paper",
  themeLight: "paper",
  themeDark: "night",
  themeChosen: false,
  telemetry: true,
  versionHistory: true,
  showAuthorship: true,
  screenshotShortcut: DEFAULT_SHORTCUT,
  shortcuts: {},
  exportTemplates: {},
  exportVertical: {},
} satisfies Settings);

/** The random identity of this page's broadcasts, new on every load. */
export const sender: string =
  typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `page-${Math.random().toString(16).slice(2)}`;

interface SettingsMessage {
  sender: string;
  settings: Settings;
}

/** Tells every window (this one included, which ignores it) of a stored record. */
export async function publishSettings(settings: Settings): Promise<void> {
  const message: SettingsMessage = { sender, settings };
  if (inDesktop()) {
    await emit(SETTINGS_EVENT, message);
    return;
  }
  const channel = new BroadcastChannel(SETTINGS_EVENT);
  try {
    channel.postMessage(message);
  } finally {
    channel.close();
  }
}

/** Calls `apply` with every record another window broadcasts; answers the unsubscribe. */
export async function onSettingsChanged(apply: (settings: Settings) => void): Promise<() => void> {
  const receive = (message: SettingsMessage | undefined) => {
    if (message && message.sender !== sender && message.settings) apply(message.settings);
  };
  if (inDesktop()) return listen<SettingsMessage>(SETTINGS_EVENT, receive);
  const channel = new BroadcastChannel(SETTINGS_EVENT);
  channel.onmessage = (event: MessageEvent<SettingsMessage>) => receive(event.data);
  return () => channel.close();
}

/** The record a restore of the defaults stores: the defaults with five keys kept. */
export function resetSettings(current: Settings): Settings {
  const kept: Settings = {
    ...defaultSettings,
    shortcuts: {},
    exportTemplates: current.exportTemplates,
    exportVertical: current.exportVertical,
    mode: current.mode,
    defaultAppAskedAt: current.defaultAppAskedAt,
  };
  if (current.language !== undefined) kept.language = current.language;
  return kept;
}
