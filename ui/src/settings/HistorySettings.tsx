/**
 * The version history's rows of the settings: keeping versions on or off, how
 * much the history holds (asked once as the settings open), and clearing every
 * file's history. Clearing deletes every kept version at once and cannot be taken
 * back, so it asks first, naming the counts, with Cancel as the default answer.
 */
import { useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Dialog } from "../components/Dialog";
import { t } from "../i18n/translate";
import { interfaceWords } from "../i18n/words";
import { clearHistory, historyStats, statsText, statsValues, type HistoryStats } from "../services/history";
import type { Settings } from "../services/settings";
import { historyPreview } from "../stores/historyPreview";
import { quietlyUnavailable } from "../stores/workspaceState";
import "../workspace/history.css";

export interface HistorySettingsProps {
  settings: Pick<Settings, "versionHistory">;
  onChange(patch: Partial<Settings>): void;
  onError(error: unknown): void;
}

const EMPTY: HistoryStats = { files: 0, versions: 0, bytes: 0 };

interface ConfirmClearProps {
  stats: HistoryStats;
  onAnswer(clear: boolean): void;
}

/**
 * The question before clearing. It sits over the settings page, so its keys stop
 * here: Escape answers it alone, and Tab stays inside it.
 */
function ConfirmClear({ stats, onAnswer }: ConfirmClearProps) {
  const titleId = useId();
  const answer = useRef(false);
  const close = useRef<() => void>(() => undefined);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return createPortal(
    <div className="history-clear-question" onKeyDown={(event) => event.stopPropagation()}>
      <Dialog labelledBy={titleId} className="history-clear-dialog" onClose={() => onAnswer(answer.current)}>
        {(leave) => {
          close.current = leave;
          return (
            <>
              <h2 className="dialog-title" id={titleId}>
                {t("ui.historyTitle")}
              </h2>
              <div className="dialog-body">
                <p>{t("ui.historyClearConfirm", statsValues(stats, interfaceWords))}</p>
              </div>
              <div className="dialog-buttons">
                <button type="button" className="primary" data-answer="cancel" onClick={leave}>
                  {t("ui.cancel")}
                </button>
                <button
                  type="button"
                  className="danger"
                  data-answer="clear"
                  onClick={() => {
                    answer.current = true;
                    leave();
                  }}
                >
                  {t("ui.historyClearAll")}
                </button>
              </div>
            </>
          );
        }}
      </Dialog>
    </div>,
    document.body,
  );
}

export function HistorySettings({ settings, onChange, onError }: HistorySettingsProps) {
  const hintId = useId();
  const [stats, setStats] = useState<HistoryStats | null>(null);
  // A history the engine does not answer yet has no row to show.
  const [unavailable, setUnavailable] = useState(false);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const clearButton = useRef<HTMLButtonElement>(null);
  const report = useRef(onError);
  report.current = onError;

  useEffect(() => {
    let live = true;
    historyStats().then(
      (answer) => live && setStats(answer),
      (error) => {
        if (!live) return;
        if (quietlyUnavailable(error)) setUnavailable(true);
        else report.current(error);
      },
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

  // Once the question has gone, the focus comes back to the row (the button, or the check when nothing is left to clear).
  const refocus = useRef(false);
  const keepBox = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (asking || !refocus.current) return;
    refocus.current = false;
    const button = clearButton.current;
    if (button && !button.disabled) button.focus();
    else keepBox.current?.focus();
  }, [asking]);

  const answered = (clear: boolean) => {
    refocus.current = true;
    setAsking(false);
    if (clear) clearAll();
  };

  if (unavailable) return null;
  return (
    <div className="history-settings">
      <label>
        <input
          ref={keepBox}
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
        <span>
          {t("ui.historyStorage")}
          {stats && <span className="history-stats"> · {statsText(stats, interfaceWords)}</span>}
        </span>
        <button ref={clearButton} type="button" className="history-clear" disabled={busy || asking || !stats || stats.versions === 0} onClick={() => setAsking(true)}>
          {t("ui.historyClearAll")}
        </button>
      </div>
      {asking && stats && <ConfirmClear stats={stats} onAnswer={answered} />}
    </div>
  );
}
