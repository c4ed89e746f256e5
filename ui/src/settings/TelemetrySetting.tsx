import { useId } from "react";
import { request } from "../services/bridge";
import { hasTelemetryEndpoint } from "../services/readyFacts";
import type { Settings } from "../services/settings";
import { t } from "../i18n/translate";

export interface TelemetrySettingProps {
  settings: Pick<Settings, "telemetry">;
  onChange: (patch: Partial<Settings>) => void;
  onError: (error: unknown) => void;
  /**
   * The address of the page that lists every field the statistics send, in the
   * interface language. This build has none of its own, so without it the
   * "Learn more" button is left out rather than opening a page that does not exist.
   */
  fieldsPage?: string;
  /** Whether the run has a statistics server; by default what `ready` said. */
  endpoint?: boolean;
}

/**
 * The usage-statistics switch of the advanced settings with its hint: what is sent
 * while on, that the records are gone while off, and, when the run has no
 * statistics server, that nothing is sent at all.
 */
export function TelemetrySetting({ settings, onChange, onError, fieldsPage, endpoint = hasTelemetryEndpoint() }: TelemetrySettingProps) {
  const hintId = useId();
  const learnMore = () => {
    if (fieldsPage) request({ type: "openExternal", url: fieldsPage }).catch(onError);
  };
  return (
    <div className="telemetry-setting">
      <label>
        <input
          type="checkbox"
          checked={settings.telemetry}
          aria-describedby={hintId}
          onChange={(event) => onChange({ telemetry: event.target.checked })}
        />
        {t("ui.telemetryToggle")}
      </label>
      <p className="hint" id={hintId}>
        {t(settings.telemetry ? "ui.telemetryHint" : "ui.telemetryOffHint")}
      </p>
      {!endpoint && <p className="hint">{t("ui.telemetryNoEndpoint")}</p>}
      {fieldsPage && (
        <button type="button" className="link-button" onClick={learnMore}>
          {t("ui.telemetryLearnMore")}
        </button>
      )}
    </div>
  );
}
