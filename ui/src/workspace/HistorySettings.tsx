/**
 * The version history's rows of the settings: keeping versions on or off,
 * how much the history holds (asked once as the settings open), and clearing
 * every file's history, without a question, since it is what the button says.
 */
import { useEffect, useId, useRef, useState } from "react";
import { t } from "../i18n/translate";
import { interfaceWords } from "../i18n/words";
import { clearHistory, historyStats, statsText, type HistoryStats } from "../services/history";
import type { Settings } from "../services/settings";
import { historyPreview } from "../stores/historyPreview";
import "./history.css";

export interface HistorySettingsProps {
  settings: Pick<Settings, "versionHistory">;
  onChange(patch: Partial<Settings>): void;
  onError(error: unknown): void;
}

const EMPTY: HistoryStats = { files: 0, versions: 0, bytes: 0 };

export function HistorySettings({ settings, onChange, onError }: HistorySettingsProps) {
  const hintId = useId();
  const [stats, setStats] = useState<HistoryStats | null>(null);
  const [busy, setBusy] = useState(false);
  const report = useRef(onError);
  report.current = onError;

  useEffect(() => {
    let live = true;
    historyStats().then(
      (answer) => live && setStats(answer),
      (error) => live && report.current(error),
    );
    return () => {
      live = false;
    };
  }, []);

  const clearAll = () => {
    setBusy(true);
    clearHistory()
      .then(() => {
        setStats(EMPTY);
        historyPreview.closePreview();
        historyPreview.historyChanged();
      }, onError)
      .finally(() => setBusy(false));
  };

  return (
    <div className="history-settings">
      <label>
        <input
          type="checkbox"
          checked={settings.versionHistory}
          aria-describedby={hintId}
          onChange={(event) => onChange({ versionHistory: event.target.checked })}
        />
        {t("ui.historyKeep")}
      </label>
      <p className="hint" id={hintId}>
        {t("ui.historyKeepHint")}
      </p>
      <div className="history-settings-storage">
        <span>{t("ui.historyStorage")}</span>
        <span className="history-stats">{stats ? statsText(stats, interfaceWords) : "…"}</span>
        <button type="button" disabled={busy || !stats || stats.versions === 0} onClick={clearAll}>
          {t("ui.historyClearAll")}
        </button>
      </div>
    </div>
  );
}
