/**
 * The offer to become the application that opens Markdown files: the rule that
 * decides at a start whether to make it (at most once a week, never against the
 * writer's word), the claim, and the offer's notice. On this desktop a claim is
 * GIO's and answered at once; a claim the system turns down is a failure.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import type { Notice } from "../components/notices";
import { t } from "../i18n/translate";
import { claimDefaultApp, defaultAppStatus, type DefaultApp, type DefaultAppKind } from "../services/defaultApp";
import { LocalizedError } from "../services/errors";
import type { Settings } from "../services/settings";

/** How long "Not now" lasts, in seconds (seven days). */
export const DEFAULT_APP_INTERVAL = 604800;

/**
 * Whether to make the offer at this start. Times are Unix seconds. A last offer
 * stamped after now (a clock that was wrong when it was written) counts as due:
 * waiting for it would mean never asking again.
 */
export function shouldAskDefaultApp(now: number, askedAt: number, promptOn: boolean, isDefault: boolean): boolean {
  if (!promptOn || isDefault) return false;
  if (askedAt > now) return true;
  return now - askedAt >= DEFAULT_APP_INTERVAL;
}

/** Whether a status names the program as the default for the kind. */
export function claimed(status: DefaultApp, kind: DefaultAppKind): boolean {
  return kind === "text" ? status.textDefault : status.isDefault;
}

export interface DefaultAppClaim {
  /** The claim under way, if any. */
  pending: DefaultAppKind | null;
  /** Claims the kind; completes with whether the program is now its default. */
  claim(kind: DefaultAppKind): Promise<boolean>;
}

/**
 * One claim at a time (a second while one runs answers false at once). The reply
 * goes to `setStatus`; a refusal by the system, or a reply that still names another
 * program, is handed to `report` as "ui.defaultAppFailed", as is a failed request.
 */
export function useDefaultAppClaim(setStatus: (status: DefaultApp) => void, report: (error: unknown) => void): DefaultAppClaim {
  const [pending, setPending] = useState<DefaultAppKind | null>(null);
  const running = useRef(false);
  const live = useRef(true);
  const latest = useRef({ setStatus, report });
  latest.current = { setStatus, report };
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const claim = useCallback(async (kind: DefaultAppKind) => {
    if (running.current) return false;
    running.current = true;
    setPending(kind);
    try {
      const status = await claimDefaultApp(kind);
      latest.current.setStatus(status);
      const taken = claimed(status, kind) && !status.refused;
      if (!taken && live.current) latest.current.report(new LocalizedError("ui.defaultAppFailed"));
      return taken;
    } catch (error) {
      if (live.current) latest.current.report(error);
      return false;
    } finally {
      running.current = false;
      if (live.current) setPending(null);
    }
  }, []);
  return { pending, claim };
}

export interface DefaultAppOfferHost {
  ready: boolean;
  settings: Pick<Settings, "promptDefaultApp" | "defaultAppAskedAt">;
  configure(patch: Partial<Settings>): void;
  report(error: unknown): void;
  /** Unix seconds now. */
  now?: () => number;
}

export interface DefaultAppOffer extends DefaultAppClaim {
  /** The system's answer, once asked. */
  status: DefaultApp | null;
  /** The offer's notice while it is shown. */
  notice: Notice | null;
  /** Hides the offer (it stays counted as made). */
  hide(): void;
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

/**
 * Once the window is ready: asks the engine for the status, keeps it for the
 * settings page, and when the system can tell and change the default and the
 * rule says so, shows the offer and at once stores the time of the offer, so a
 * window closed without an answer does not bring it straight back. A failed
 * status request shows nothing.
 */
export function useDefaultAppOffer(host: DefaultAppOfferHost): DefaultAppOffer {
  const [status, setStatus] = useState<DefaultApp | null>(null);
  const [shown, setShown] = useState(false);
  const latest = useRef(host);
  latest.current = host;
  const claim = useDefaultAppClaim(setStatus, (error) => latest.current.report(error));
  const { ready } = host;
  useEffect(() => {
    if (!ready) return;
    let live = true;
    defaultAppStatus().then(
      (answer) => {
        if (!live || !answer) return;
        setStatus(answer);
        const { settings, configure, now = nowSeconds } = latest.current;
        const at = now();
        if (answer.supported && shouldAskDefaultApp(at, settings.defaultAppAskedAt, settings.promptDefaultApp, answer.isDefault)) {
          setShown(true);
          configure({ defaultAppAskedAt: at });
        }
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [ready]);
  const hide = useCallback(() => setShown(false), []);
  const notice: Notice | null = shown
    ? {
        id: "default-app",
        tone: "info",
        text: t("ui.defaultAppOther"),
        actions: [
          {
            label: t("ui.defaultAppSetNow"),
            run: () => {
              setShown(false);
              void claim.claim("markdown");
            },
          },
          { label: t("ui.defaultAppLater"), run: () => setShown(false) },
          {
            label: t("ui.defaultAppNever"),
            run: () => {
              setShown(false);
              latest.current.configure({ promptDefaultApp: false });
            },
          },
        ],
        onDismiss: () => setShown(false),
      }
    : null;
  return { ...claim, status, notice, hide };
}
