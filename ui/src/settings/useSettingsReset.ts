/**
 * "Restore default settings" with a way back: the reset asks nothing, because for
 * `RESET_DELAY` after the last reset one undo stores the record from before the
 * first of them again. The kept record lives in memory only, in this window.
 */
import { useEffect, useMemo, useRef, useState } from "react";
import type { Notice } from "../components/notices";
import { t } from "../i18n/translate";
import { resetSettings, type Settings } from "../services/settings";

/** How long the way back is offered after the last reset. */
export const RESET_DELAY = 10000;

export interface ResetHost {
  /** The current record. */
  settings(): Settings;
  /** Stores a whole record. */
  configure(settings: Settings): Promise<unknown>;
  report(error: unknown): void;
}

/** What the reset offers: nothing, or the way back and how many resets it has seen. */
export interface ResetOffer {
  offered: boolean;
  raised: number;
}

/**
 * The reset's state apart from React: the record from before the first reset of
 * the offer (or none), the timer, and a counter of resets. `changed` is called
 * after every change of the offer.
 */
export class SettingsReset {
  private before: Settings | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private resets = 0;

  constructor(
    private readonly host: () => ResetHost,
    private readonly changed: (offer: ResetOffer) => void,
  ) {}

  get offer(): ResetOffer {
    return { offered: this.before !== null, raised: this.resets };
  }

  /** Stores the defaults; a second reset while the way back is offered keeps the record from before the first. */
  reset(): void {
    const host = this.host();
    const current = host.settings();
    this.before ??= current;
    this.restartTimer();
    this.resets++;
    this.changed(this.offer);
    host.configure(resetSettings(current)).catch((error) => this.host().report(error));
  }

  /** Stores the kept record whole and withdraws the offer. */
  undo(): void {
    const kept = this.before;
    this.forget();
    if (kept) this.host().configure(kept).catch((error) => this.host().report(error));
  }

  /** Forgets the kept record (the notice dismissed, or the time ran out). */
  forget(): void {
    this.clearTimer();
    if (this.before === null) return;
    this.before = null;
    this.changed(this.offer);
  }

  dispose(): void {
    this.clearTimer();
  }

  private restartTimer(): void {
    this.clearTimer();
    this.timer = setTimeout(() => this.forget(), RESET_DELAY);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export interface SettingsResetState {
  reset(): void;
  /** The notice with the way back, while it is offered. */
  notice: Notice | null;
  /** Moves once per reset, so the notice slot brings the notice to the front. */
  raised: number;
}

export function useSettingsReset(host: ResetHost): SettingsResetState {
  const latest = useRef(host);
  latest.current = host;
  const [offer, setOffer] = useState<ResetOffer>({ offered: false, raised: 0 });
  const [machine] = useState(() => new SettingsReset(() => latest.current, setOffer));
  useEffect(() => () => machine.dispose(), [machine]);
  const notice = useMemo<Notice | null>(
    () =>
      offer.offered
        ? {
            id: "settings-reset",
            tone: "info",
            text: t("ui.settingsResetDone"),
            actions: [{ label: t("ui.historyUndo"), run: () => machine.undo() }],
            onDismiss: () => machine.forget(),
          }
        : null,
    // The texts follow the language at every render of the caller.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [offer, machine, t("ui.settingsResetDone")],
  );
  return { reset: () => machine.reset(), notice, raised: offer.raised };
}
