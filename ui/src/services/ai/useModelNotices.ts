/**
 * The window's notices about models in use that are being retired or are
 * gone, each with a one-click switch to the suggested model. The catalogue
 * is asked for once per window, after start-up and only while AI is on; a
 * notice put aside (dismissed or acted on) stays away for the window's life.
 */
import { useEffect, useState } from "react";
import { actionName, changeAction, type AiAction } from "../../ai/actions";
import { t } from "../../i18n/translate";
import type { AiSettingsApi } from "./settings";
import { retiringModels, retiringNoticeId, type AiCatalog, type RetiringModel } from "./catalog";

/** The window's notice record, as far as these notices fill it. */
export interface ModelNotice {
  id: string;
  tone: "warning" | "info";
  text: string;
  actions: { label: string; run: () => void }[];
  onDismiss: () => void;
}

/** The text of a retiring model's notice. */
export function retiringText(use: RetiringModel): string {
  const values = { model: use.name, replacement: use.replacementName };
  const gone = use.status === "disabled";
  if (use.action) return t(gone ? "ui.aiActionModelDisabled" : "ui.aiActionModelDeprecated", { ...values, action: actionName(use.action) });
  return t(gone ? "backend.aiModelDisabled" : "ui.aiModelDeprecated", values);
}

/** Saves the suggested model in place of a retiring one: the action's own model, or the service's. */
export function switchModel(api: Pick<AiSettingsApi, "settings" | "update" | "saveActions">, use: RetiringModel): Promise<unknown> {
  if (use.action) {
    return api.saveActions(changeAction(api.settings.actions, use.action.id, { model: { provider: use.provider, model: use.replacement } }));
  }
  return api.update({ model: use.replacement });
}

export function useModelNotices(api: AiSettingsApi, actions: readonly AiAction[], ready: boolean, report: (error: unknown) => void): ModelNotice[] {
  const [catalog, setCatalog] = useState<AiCatalog | null>(null);
  const [putAside, setPutAside] = useState<ReadonlySet<string>>(() => new Set());
  const enabled = api.settings.enabled;
  const ask = api.catalog;

  useEffect(() => {
    if (!ready || !enabled || catalog) return;
    let live = true;
    ask().then(
      (answer) => live && setCatalog(answer),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [ready, enabled, catalog, ask]);

  const aside = (id: string) => setPutAside((set) => new Set(set).add(id));
  return retiringModels(api.settings, actions, catalog)
    .filter((use) => !putAside.has(retiringNoticeId(use)))
    .map((use) => {
      const id = retiringNoticeId(use);
      return {
        id,
        tone: use.status === "disabled" ? "warning" : "info",
        text: retiringText(use),
        actions: [
          {
            label: t("ui.aiSwitchModel"),
            run: () => {
              aside(id);
              switchModel(api, use).catch(report);
            },
          },
        ],
        onDismiss: () => aside(id),
      };
    });
}
