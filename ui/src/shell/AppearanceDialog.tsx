import { Dialog } from "../components/Dialog";
import { t } from "../i18n/translate";
import type { Settings } from "../services/settings";
import { SpacingRow, ThemeActions, ThemeSettings } from "../themes/ThemeSettings";
import type { UserTheme } from "../themes/userThemes";

export interface AppearanceDialogProps {
  settings: Settings;
  themes: readonly UserTheme[];
  onConfigure: (part: Partial<Settings>) => void;
  onReload: () => Promise<void>;
  onError: (error: unknown) => void;
  onClose: () => void;
}

/** The window's appearance: the theme, following the system, the theme actions and the spacing step. */
export function AppearanceDialog({ settings, themes, onConfigure, onReload, onError, onClose }: AppearanceDialogProps) {
  return (
    <Dialog label={t("ui.appearance")} size="wide" className="appearance-dialog" onClose={onClose}>
      {(close) => (
        <>
          <h2 className="dialog-title">{t("ui.appearance")}</h2>
          <div className="dialog-body">
            <ThemeSettings settings={settings} themes={themes} onChange={onConfigure} />
            <details className="more-display-options">
              <summary>{t("ui.moreDisplayOptions")}</summary>
              <ThemeActions settings={settings} onReload={onReload} onError={onError} />
            </details>
            <SpacingRow value={settings.spacing} onChange={onConfigure} />
          </div>
          <div className="dialog-buttons">
            <button type="button" className="primary" onClick={close}>
              {t("ui.done")}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
