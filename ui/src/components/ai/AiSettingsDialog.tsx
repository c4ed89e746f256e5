/**
 * The AI settings dialog: a rail of four pages beside the page in view.
 * Nothing is submitted: each page saves as it goes, through the window's
 * settings hook, so Done only closes.
 */
import { useState } from "react";
import type { AiSettingsApi } from "../../services/ai/settings";
import { t } from "../../i18n/translate";
import { Dialog } from "../Dialog";
import { AiFeatureSettings } from "./AiFeatureSettings";
import { AiToolbarSettings } from "./AiToolbarSettings";
import { ProxySettings } from "./ProxySettings";
import { ServicePage } from "./ServicePage";
import "./settings.css";

export type AiSettingsPage = "service" | "features" | "toolbar" | "proxy";

/** The pages in the order of the rail, with their labels. */
export const AI_SETTINGS_PAGES: readonly [AiSettingsPage, string][] = [
  ["service", "ui.aiServicePage"],
  ["features", "ui.aiFeaturesPage"],
  ["toolbar", "ui.aiToolbarPage"],
  ["proxy", "ui.proxy"],
];

export interface AiSettingsDialogProps {
  api: AiSettingsApi;
  page?: AiSettingsPage;
  onClose: () => void;
}

export function AiSettingsDialog({ api, page: first = "service", onClose }: AiSettingsDialogProps) {
  const [page, setPage] = useState<AiSettingsPage>(first);
  const label = AI_SETTINGS_PAGES.find(([id]) => id === page)![1];
  return (
    <Dialog label={t("ui.aiSettings")} size="wide" className="ai-settings" onClose={onClose}>
      {(close) => (
        <>
          <div className="ai-settings-head">
            <div>
              <div className="ai-settings-caption">{t("ui.settingsCaption")}</div>
              <h2 className="ai-settings-title">{t("ui.aiSettings")}</h2>
            </div>
            <button type="button" className="ai-close" aria-label={t("ui.closeAiSettings")} onClick={close}>
              ×
            </button>
          </div>
          <div className="ai-settings-frame">
            <nav className="ai-settings-rail" aria-label={t("ui.aiSettings")}>
              {AI_SETTINGS_PAGES.map(([id, key]) => (
                <button key={id} type="button" data-page={id} aria-current={id === page ? "page" : undefined} onClick={() => setPage(id)}>
                  {t(key)}
                </button>
              ))}
            </nav>
            <section className="ai-settings-page dialog-body" aria-label={t(label)} data-page={page}>
              {page === "service" && <ServicePage api={api} />}
              {page === "features" && <AiFeatureSettings api={api} />}
              {page === "toolbar" && <AiToolbarSettings api={api} />}
              {page === "proxy" && <ProxySettings api={api} />}
            </section>
          </div>
          <div className="ai-settings-foot">
            <button type="button" className="primary" onClick={close}>
              {t("ui.done")}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
