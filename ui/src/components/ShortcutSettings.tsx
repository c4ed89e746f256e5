/**
 * The keyboard shortcuts dialog: every command with the key in force, a key
 * of the writer's own recorded by pressing it, keys taken away or restored,
 * a whole keymap chosen at once, and clashes resolved. Every change is a
 * whole new `shortcuts` map handed to `onChange`; the dialog keeps no copy,
 * so a map changed in another window arrives through the settings.
 */
import { useEffect, useMemo, useState } from "react";
import { onMac } from "../services/bridge";
import { t } from "../i18n/translate";
import { currentLanguage } from "../i18n/catalog";
import type { Command } from "../commands/command";
import { formatAccelerator } from "../commands/accelerator";
import { KEYMAPS, keymap, keymapOf, type KeymapId } from "../commands/keymaps";
import type { Shortcuts } from "../commands/shortcuts";
import { SECTIONS, assign, filterRows, recordFor, shortcutRows, type ShortcutRow } from "../commands/shortcutRows";
import { ShortcutField } from "../screenshot/ShortcutField";
import { Dialog } from "./Dialog";
import "./shortcuts.css";

export interface ShortcutSettingsProps {
  /** The shell's commands with the writer's shortcuts already applied. */
  commands: readonly Command[];
  /** The format commands, once the writing view's code has arrived. */
  formatCommands?: readonly Command[];
  shortcuts: Shortcuts;
  onChange(shortcuts: Shortcuts): void;
  onClose(): void;
  /** The screenshot hot key and its own change, where screenshots exist: the first row. */
  screenshot?: { value: string; onChange(accelerator: string): void };
}

interface Notice {
  row: string;
  text: string;
  replacement?: Shortcuts;
}

export function ShortcutSettings({ commands, formatCommands = [], shortcuts, onChange, onClose, screenshot }: ShortcutSettingsProps) {
  const mac = onMac();
  const language = currentLanguage();
  const [query, setQuery] = useState("");
  const [listening, setListening] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const rows = useMemo(() => shortcutRows([...commands, ...formatCommands], shortcuts), [commands, formatCommands, shortcuts]);
  const shown = filterRows(rows, query, language, mac);
  const preset = keymapOf(shortcuts, mac);

  useEffect(() => () => setListening(null), []);

  const store = (next: Shortcuts) => {
    setNotice(null);
    onChange(next);
  };

  const onRecordKey = (row: ShortcutRow, event: React.KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const outcome = recordFor(event.nativeEvent, row, rows, shortcuts, mac);
    switch (outcome.kind) {
      case "ignore":
        return;
      case "stop":
        return setListening(null);
      case "notice":
        return setNotice({ row: row.id, text: outcome.text });
      case "unchanged":
        setListening(null);
        return setNotice(null);
      case "store":
        setListening(null);
        return store(outcome.shortcuts);
      case "conflict":
        setListening(null);
        return setNotice({ row: row.id, text: outcome.text, replacement: outcome.replacement });
    }
  };

  const renderRow = (row: ShortcutRow) => {
    const shownKey = row.accelerator ? formatAccelerator(row.accelerator, mac) : "—";
    return (
      <li key={row.id} className="shortcut-row">
        <span className="shortcut-label">{row.label}</span>
        {row.fixed ? (
          <kbd className="shortcut-fixed" dir="ltr" title={t("ui.shortcutFixed")}>{shownKey}</kbd>
        ) : (
          <>
            {row.custom && (
              <button type="button" className="shortcut-tool" title={t("ui.shortcutRestore")} aria-label={t("ui.shortcutRestore")}
                onClick={() => { const next = { ...shortcuts }; delete next[row.id]; store(next); }}>↺</button>
            )}
            {row.accelerator && (
              <button type="button" className="shortcut-tool" title={t("ui.shortcutRemove")} aria-label={t("ui.shortcutRemove")}
                onClick={() => store(assign(shortcuts, row, null, mac))}>×</button>
            )}
            <button
              type="button"
              className="shortcut-key"
              dir={listening === row.id ? undefined : "ltr"}
              data-listening={listening === row.id ? "" : undefined}
              title={t("ui.shortcutsHint")}
              aria-label={row.accelerator ? undefined : t("ui.shortcutNone")}
              onClick={() => { setNotice(null); setListening(row.id); }}
              onBlur={() => setListening((id) => (id === row.id ? null : id))}
              onKeyDown={(event) => { if (listening === row.id) onRecordKey(row, event); }}
            >
              {listening === row.id ? t("ui.shortcutRecording") : shownKey}
            </button>
          </>
        )}
        {notice?.row === row.id && (
          <div role="alert" className="shortcut-notice">
            {notice.text}
            {notice.replacement && (
              <>
                <button type="button" onClick={() => store(notice.replacement!)}>{t("ui.shortcutReplace")}</button>
                <button type="button" onClick={() => setNotice(null)}>{t("ui.cancel")}</button>
              </>
            )}
          </div>
        )}
      </li>
    );
  };

  const sections = SECTIONS.map((section) => ({
    ...section, rows: shown.filter((row) => section.groups.includes(row.group)),
  })).filter((section) => section.rows.length > 0);
  const trimmed = query.trim();
  const screenshotShown = !!screenshot && (!trimmed || t("ui.screenshotRow").toLocaleLowerCase(language).includes(trimmed.toLocaleLowerCase(language)));

  return (
    <Dialog labelledBy="shortcuts-title" size="medium" onClose={onClose}>
      {(close) => (
        <div className="shortcut-settings">
          <div className="shortcut-head">
            <div>
              <div className="dialog-caption">{t("ui.settingsCaption")}</div>
              <h2 id="shortcuts-title" className="dialog-title">{t("ui.shortcuts")}</h2>
            </div>
            <button type="button" className="shortcut-close" aria-label={t("ui.closeSettings")} onClick={close}>×</button>
          </div>
          <label className="shortcut-preset">
            {t("ui.shortcutPreset")}
            <select
              value={preset ?? ""}
              onChange={(event) => store(keymap(event.target.value as KeymapId, mac))}
            >
              {preset === null && <option value="" disabled>{t("ui.shortcutPresetCustom")}</option>}
              {KEYMAPS.map((k) => <option key={k.id} value={k.id}>{k.name}</option>)}
            </select>
          </label>
          <input
            type="search"
            className="shortcut-filter"
            placeholder={t("ui.shortcutsFilter")}
            aria-label={t("ui.shortcutsFilter")}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          <p className="shortcut-hint">{t("ui.shortcutsHint")}</p>
          <div className="dialog-body shortcut-body">
            {screenshot && screenshotShown && (
              <ShortcutField value={screenshot.value} label="ui.screenshotRow" onChange={screenshot.onChange} />
            )}
            {sections.length === 0 && !screenshotShown ? (
              <p>{t("ui.noCommands")}</p>
            ) : (
              sections.map((section) => (
                <section key={section.title} className="shortcut-section">
                  <h3>{t(section.title)}</h3>
                  <ul className="shortcut-list">{section.rows.map(renderRow)}</ul>
                </section>
              ))
            )}
          </div>
          <div className="dialog-buttons shortcut-foot">
            <button type="button" disabled={Object.keys(shortcuts).length === 0} onClick={() => store({})}>
              {t("ui.shortcutsResetAll")}
            </button>
            <button type="button" className="primary" onClick={close}>{t("ui.done")}</button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
