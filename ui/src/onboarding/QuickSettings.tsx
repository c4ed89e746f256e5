/**
 * The quick settings card beside a document: the theme, the spacing of the prose
 * and the display zoom, each applied the moment it moves. It belongs to one tab
 * (its owner) and is drawn only while that tab is in front in the writing view.
 * It is no dialog: nothing is trapped, and a click elsewhere leaves it in place.
 */
import { useEffect, useId, useRef } from "react";
import { ZoomSelect } from "../components/ZoomSelect";
import { t } from "../i18n/translate";
import { composing } from "../services/keyboard";
import type { Settings, ViewMode } from "../services/settings";
import { SpacingRow } from "../settings/SpacingRow";
import { ThemeGrid } from "../themes/ThemeSettings";
import type { UserTheme } from "../themes/userThemes";
import "./quickSettings.css";

/** Windows narrower than this do not show the card. */
export const QUICK_SETTINGS_MIN_WIDTH = 850;

/** Whether the card is drawn: it has an owner, the owner is in front, and the view shown in front is the writing view. */
export function showsQuickSettings(owner: string | null, front: string | null, shown: ViewMode | null): boolean {
  return owner !== null && owner === front && shown === "writing";
}

export interface QuickSettingsProps {
  settings: Settings;
  themes: readonly UserTheme[];
  onChange: (patch: Partial<Settings>) => void;
  onClose: () => void;
}

// Escape belongs to an open dialog or menu, and to an input method while it composes.
function escapeIsOurs(event: KeyboardEvent, card: HTMLElement | null): boolean {
  if (event.key !== "Escape" || composing(event)) return false;
  if (document.querySelector('[role="dialog"], [role="menu"]')) return false;
  return !!card && card.getClientRects().length > 0 && innerWidth >= QUICK_SETTINGS_MIN_WIDTH;
}

export function QuickSettings({ settings, themes, onChange, onClose }: QuickSettingsProps) {
  const card = useRef<HTMLElement>(null);
  const titleId = useId();
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    // Heard before the editor, which would otherwise take Escape for itself.
    const onKey = (event: KeyboardEvent) => {
      if (!escapeIsOurs(event, card.current)) return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <aside ref={card} className="quick-settings" aria-labelledby={titleId}>
      <div className="quick-settings-head">
        <h2 className="visually-hidden" id={titleId}>
          {t("ui.quickSettings")}
        </h2>
        <p className="quick-settings-hint">{t("ui.quickSettingsHint")}</p>
        <button type="button" className="quick-settings-close" aria-label={t("ui.closeQuickSettings")} title={t("ui.closeQuickSettings")} onClick={onClose}>
          ×
        </button>
      </div>
      <ThemeGrid compact settings={settings} themes={themes} onChange={onChange} />
      <SpacingRow value={settings.spacing} onChange={onChange} />
      <label className="quick-settings-zoom">
        <span>{t("ui.zoom")}</span>
        <ZoomSelect value={settings.displayZoom} onChange={(displayZoom) => onChange({ displayZoom })} />
      </label>
    </aside>
  );
}
