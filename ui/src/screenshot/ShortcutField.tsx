/**
 * The screenshot hot key's settings row. While it listens the hot key in force
 * is let go, so that pressing it records it instead of starting a capture, and
 * it is taken up again when the row stops listening, whichever way.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { t } from "../i18n/translate";
import { platformName, request } from "../services/bridge";
import { DEFAULT_SHORTCUT, formatShortcut, record } from "./shortcut";

export interface KeyRecorderProps {
  /** Whether the host is listening. */
  recording: boolean;
  onRecord(): void;
  onCancel(): void;
  /** Every key-down while listening, taken whole. */
  onKey(event: KeyboardEvent): void;
  title?: string;
  label?: string;
  children: ReactNode;
}

/** A key field: a click starts listening, leaving it stops; while listening no key goes further. */
export function KeyRecorder({ recording, onRecord, onCancel, onKey, title, label, children }: KeyRecorderProps) {
  return (
    <button
      type="button"
      className="shortcut-field"
      data-recording={recording ? "" : undefined}
      title={title}
      aria-label={label}
      onClick={(event) => {
        event.currentTarget.focus();
        onRecord();
      }}
      onBlur={onCancel}
      onKeyDown={(event) => {
        if (!recording) return;
        event.preventDefault();
        event.stopPropagation();
        onKey(event.nativeEvent);
      }}
    >
      {recording ? t("ui.shortcutRecording") : children}
    </button>
  );
}

export interface ShortcutFieldProps {
  /** The hot key in force, in its own form ("Control+Alt+S"). */
  value: string;
  /** The row's label key. */
  label?: string;
  onChange(accelerator: string): void;
}

// The hold and the immediate registration ignore their own failures: the windows'
// registration after the settings are saved reports the outcome.
const quietly = (sent: Promise<unknown>) => void sent.catch(() => undefined);

export function ShortcutField({ value, label = "ui.screenshotShortcut", onChange }: ShortcutFieldProps) {
  const [listening, setListening] = useState(false);
  const [reserved, setReserved] = useState(false);
  const holding = useRef(false);
  const current = useRef(value);
  current.current = value;

  const takeUp = (accelerator: string) => {
    if (!holding.current) return;
    holding.current = false;
    quietly(request({ type: "screenshotShortcut", accelerator }));
  };
  // The row going away while it holds (the settings closed) puts the hot key back.
  useEffect(() => () => takeUp(current.current), []);

  const start = () => {
    if (!holding.current) {
      holding.current = true;
      quietly(request({ type: "screenshotShortcutHold" }));
    }
    setListening(true);
    setReserved(false);
  };
  const finish = (accelerator: string) => {
    takeUp(accelerator);
    setListening(false);
    setReserved(false);
    onChange(accelerator);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") return finish(DEFAULT_SHORTCUT);
    const recorded = record(event);
    if (!recorded) return;
    if ("reserved" in recorded) return setReserved(true);
    finish(recorded.accelerator);
  };
  const cancel = () => {
    if (!listening) return;
    takeUp(current.current);
    setListening(false);
  };

  return (
    <div className="dialog-row shortcut-row">
      <span className="shortcut-label">{t(label)}</span>
      <KeyRecorder recording={listening} onRecord={start} onCancel={cancel} onKey={onKey} title={t("ui.shortcutReset")}>
        {formatShortcut(value, platformName())}
      </KeyRecorder>
      {reserved && (
        <div className="shortcut-reserved" role="alert">
          {t("ui.shortcutReserved")}
        </div>
      )}
    </div>
  );
}
