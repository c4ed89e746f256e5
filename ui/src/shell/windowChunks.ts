/**
 * The parts of an editor window fetched apart from the first bundle: the dialogs,
 * and the editors with the code editor in them (a window that opens on the welcome
 * screen draws neither). The editors' fetch starts as the window is first drawn, so
 * a document shown at start waits for it no longer than for its own text; the
 * dialogs most asked for are fetched once the window is idle.
 */
import { chunk } from "../components/chunk";
import { AI_OFFERED } from "../ai/offered";

export const PathDialog = chunk(() => import("../components/PathDialog").then((m) => m.PathDialog));
export const DifferenceDialog = chunk(() => import("../components/conflicts/DifferenceDialog").then((m) => m.DifferenceDialog));
export const ShortcutSettings = chunk(() => import("../components/ShortcutSettings").then((m) => m.ShortcutSettings));
export const ConversionDialog = chunk(() => import("../components/conversion/ConversionDialog").then((m) => m.ConversionDialog));
export const AiDialog = chunk(() => import("../components/ai/AiDialog").then((m) => m.AiDialog));
export const PublishDialog = chunk(() => import("../publish/PublishDialog").then((m) => m.PublishDialog));
export const AppearanceSettings = chunk(() => import("../settings/AppearanceSettings").then((m) => m.AppearanceSettings));
export const AiSettingsDialog = chunk(() => import("../components/ai/AiSettingsDialog").then((m) => m.AiSettingsDialog));
export const SessionSurface = chunk(() => import("../editor/SessionSurface").then((m) => m.SessionSurface));
export const VersionPreview = chunk(() => import("../editor/VersionPreview").then((m) => m.VersionPreview));

const LAZY_DIALOGS = AI_OFFERED
  ? [PathDialog, AppearanceSettings, VersionPreview, AiDialog, AiSettingsDialog]
  : [PathDialog, AppearanceSettings, VersionPreview];
const IDLE_TIMEOUT_MS = 3000;
const IDLE_FALLBACK_MS = 1500;

/** Fetches the dialogs most asked for once the window is idle; answers the cancel. */
export function preloadWhenIdle(): () => void {
  const load = () => LAZY_DIALOGS.forEach((dialog) => dialog.preload().catch(() => undefined));
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(load, { timeout: IDLE_TIMEOUT_MS });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(load, IDLE_FALLBACK_MS);
  return () => clearTimeout(id);
}
