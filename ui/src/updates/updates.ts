/**
 * Update checks of one editor window: when to ask the desktop's updater, what each
 * answer means, and the state the notice, the status bar and the version line read.
 *
 * Nothing about updating is a setting. An automatic check is silent unless it finds
 * something; a banner put aside stays aside for that version until the next start;
 * installing always takes the writer's click, and every document that can be saved is
 * saved before anything is downloaded. On this desktop the updater downloads a signed
 * Debian package into the download folder and checks its signature; the system's
 * software installer installs it, so "installing" here means "downloaded and
 * verified", and the program does not restart.
 *
 * The state lives in the page and goes with the window: every window runs its own
 * schedule.
 */
import { callShell, inDesktop, listen, request } from "../services/bridge";
import { errorMessage } from "../services/errors";
import { VERSION } from "../services/version";
import { formatNumber } from "../i18n/format";
import { t } from "../i18n/translate";
import { createStore, useStore, type Store } from "../stores/store";
import type { Notice } from "../components/notices";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "downloading"
  | "installing"
  | "failed"
  | "upToDate"
  | "offline"
  | "serverError"
  | "devBuild";

/** A download so far: bytes received, and the size when the server gave one. */
export interface UpdateProgress {
  downloaded: number;
  total?: number;
}

export interface UpdateState {
  phase: UpdatePhase;
  /** The version on offer, while there is one. */
  version?: string;
  /** The release notes, trimmed; absent when empty. */
  notes?: string;
  progress?: UpdateProgress;
  /** The short reason of the last failure. */
  error?: string;
  /** Where the verified package was put, once downloaded. */
  path?: string;
  /** The banner was put aside; the status bar keeps offering the update. */
  dismissed: boolean;
  /** The last check was the writer's own, so its answer is said out loud. */
  manual: boolean;
  /** The version running now. */
  running: string;
  /** The last check that reached the server found nothing newer. */
  latest: boolean;
  /** The writer's own requests (checks, installs); each new value brings the notice to the front. */
  asked: number;
}

/** One event of a download, as the updater reports it. */
export type UpdateEvent =
  | { event: "Started"; contentLength?: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

/** What a check found: a newer version, with the way to fetch it and to let it go. */
export interface FoundUpdate {
  version: string;
  body?: string;
  date?: string;
  downloadAndInstall(onEvent: (event: UpdateEvent) => void): Promise<{ path?: string }>;
  release(): Promise<void>;
}

/** The desktop's updater, as this module uses it. */
export interface Updater {
  /** Something newer, null when nothing is; rejects with the failure's text ("devBuild" in a development build). */
  check(timeoutMs: number): Promise<FoundUpdate | null>;
  /** The shell's version of the program. */
  appVersion(): Promise<string>;
}

/** The first automatic look waits until the window has settled. */
export const FIRST_CHECK_DELAY = 3000;
/** Later automatic looks, every four hours. */
export const CHECK_INTERVAL = 14_400_000;
/** How long the up-to-date, unreachable and server-error answers stay. */
export const ANSWER_DELAY = 3000;
/** The updater's check time-out. */
export const CHECK_TIMEOUT = 30_000;
export const MEGABYTE = 1_048_576;
/** The longest short reason, in characters, the ellipsis included. */
export const REASON_LENGTH = 140;
/** The event the shell sends a window while it downloads for it. */
export const UPDATE_PROGRESS_EVENT = "kavelu:update-progress";
/** The answer of a build that names no update service. */
export const DEV_BUILD_ANSWER = "devBuild";

const env = (import.meta as { env?: Record<string, string | boolean | undefined> }).env ?? {};
/** The page's own version number; the shell's, when it differs, is the one running. */
export const PAGE_VERSION = VERSION;
/** The product page where installers can be fetched by hand; none in builds that name none. */
export const DOWNLOAD_PAGE = typeof env.VITE_KAVELU_DOWNLOAD_PAGE === "string" ? env.VITE_KAVELU_DOWNLOAD_PAGE : "";

/** How a failed check reads: nothing newer for this platform, a server that gave something else, or no server. */
export type CheckFailure = "current" | "serverError" | "offline";

const CurrentMarks = ["found in the response `platforms` object", "targetnotfound"];
const ServerMarks = [
  "status code", "valid release json", "decoding response body", "parse", "deserializ", "missing field", "invalid type",
  "invalid value", "unknown variant",
];

/** Sorts a failure of the updater's check by its text, ignoring case. */
export function classifyFailure(text: string): CheckFailure {
  const lower = text.toLowerCase();
  if (CurrentMarks.some((mark) => lower.includes(mark))) return "current";
  if (ServerMarks.some((mark) => lower.includes(mark))) return "serverError";
  return "offline";
}

/** A failure as one short line: its first line, at most 140 characters with "…"; "ui.updateOffline" when empty. */
export function shortReason(failure: unknown): string {
  const line = (errorMessage(failure).split(/\r?\n/)[0] ?? "").trim();
  if (!line) return t("ui.updateOffline");
  const characters = Array.from(line);
  return characters.length > REASON_LENGTH ? characters.slice(0, REASON_LENGTH - 1).join("") + "…" : line;
}

/** The release notes as a link, when they are one web address and nothing else; its normal form. */
export function notesLink(notes: string | undefined): string | null {
  if (!notes || /\s/.test(notes)) return null;
  try {
    const url = new URL(notes);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

/**
 * The amount downloaded in megabytes, in the interface language's figures: one decimal
 * while the total (or, without one, the downloaded count) is under 10 MB; "3.2 / 8.5 MB"
 * with a total, the unit only once.
 */
export function formatAmount(progress: UpdateProgress): string {
  const basis = progress.total ?? progress.downloaded;
  const digits = basis / MEGABYTE < 10 ? 1 : 0;
  const options = { minimumFractionDigits: digits, maximumFractionDigits: digits };
  const sized = (bytes: number) => formatNumber(bytes / MEGABYTE, { ...options, style: "unit", unit: "megabyte" });
  if (!progress.total) return sized(progress.downloaded);
  return `${formatNumber(progress.downloaded / MEGABYTE, options)} / ${sized(progress.total)}`;
}

/** The downloaded share from 0 to 1, when the total is known. */
export function updateShare(progress: UpdateProgress | undefined): number | undefined {
  if (!progress?.total) return undefined;
  return Math.min(1, progress.downloaded / progress.total);
}

// What a reader of the progress can see: the whole percent, or the tenths of a megabyte.
function visibleFigure(downloaded: number, total: number | undefined): number {
  return total ? Math.floor((downloaded / total) * 100) : Math.floor(downloaded / (MEGABYTE / 10));
}

export interface UpdateMachineOptions {
  updater: Updater;
  /** The page's own version number. */
  pageVersion?: string;
  /** Whether this is the installed desktop program (not a page outside it, not a development server). */
  installed?: () => boolean;
  /** Opens a web address in the browser. */
  openExternal?: (url: string) => Promise<unknown>;
  /** Shows a file in the file manager. */
  reveal?: (path: string) => Promise<unknown>;
  /** Where failures of those two go. */
  report?: (error: unknown) => void;
  downloadPage?: string;
}

/** One window's update checks; `updates` below is the page's. */
export interface UpdateMachine {
  readonly store: Store<UpdateState>;
  startUpdateChecks(): () => void;
  checkForUpdates(manual?: boolean): Promise<void>;
  installUpdate(): Promise<void>;
  dismissUpdate(): void;
  retryUpdate(): Promise<void>;
  openDownloadPage(): void;
  setUpdatePreparation(step: () => Promise<void>): void;
  /** The notice for a state, or none. */
  notice(state: UpdateState): Notice | null;
  /** What the version line says of a state after the running version. */
  versionLine(state: UpdateState): VersionLineStatus;
}

/** The update part of the version line: its words (none before any check) and its one button. */
export interface VersionLineStatus {
  text: string | null;
  action: { label: string; run: () => void } | null;
}

type StatePatch = { [K in keyof UpdateState]?: UpdateState[K] | undefined };

export function createUpdateMachine(options: UpdateMachineOptions): UpdateMachine {
  const { updater } = options;
  const installed = options.installed ?? (() => true);
  const openExternal = options.openExternal ?? (() => Promise.resolve());
  const reveal = options.reveal ?? (() => Promise.resolve());
  const report = options.report ?? (() => undefined);
  const downloadPage = options.downloadPage ?? "";
  const store = createStore<UpdateState>({
    phase: "idle", dismissed: false, manual: false, running: options.pageVersion ?? "", latest: false, asked: 0,
  });

  let found: FoundUpdate | null = null;
  let putAside: string | null = null;
  let ticket = 0;
  let answerTimer: ReturnType<typeof setTimeout> | undefined;
  let installing = false;
  let devBuild = false;
  let preparation: () => Promise<void> = () => Promise.resolve();
  let stopSchedule: () => void = () => undefined;

  // Absent fields are left out rather than kept as undefined.
  const patch = (part: StatePatch) =>
    store.set((state) => {
      const next: Record<string, unknown> = { ...state, ...part };
      for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
      return next as unknown as UpdateState;
    });
  const state = () => store.get();
  const busy = () => installing || state().phase === "downloading" || state().phase === "installing";
  const clearAnswer = () => {
    clearTimeout(answerTimer);
    answerTimer = undefined;
  };
  const answerBriefly = () => {
    clearAnswer();
    answerTimer = setTimeout(() => {
      answerTimer = undefined;
      const phase = state().phase;
      if (phase === "devBuild") patch({ manual: false });
      else if (phase === "upToDate" || phase === "offline" || phase === "serverError") patch({ phase: "idle", manual: false });
    }, ANSWER_DELAY);
  };
  const letGo = (update: FoundUpdate | null) => {
    if (update) void update.release().catch(() => undefined);
  };

  function enterDevBuild(manual: boolean): void {
    devBuild = true;
    stopSchedule();
    if (manual) {
      patch({ phase: "devBuild", manual: true });
      answerBriefly();
    } else if (!state().manual) {
      patch({ phase: "devBuild" });
    }
  }

  async function checkForUpdates(manual = false): Promise<void> {
    if (busy()) return;
    const phase = state().phase;
    if (!manual && (phase === "failed" || phase === "checking")) return;
    const mine = ++ticket;
    clearAnswer();
    if (devBuild) {
      if (manual) {
        patch({ phase: "devBuild", manual: true, asked: state().asked + 1 });
        answerBriefly();
      }
      return;
    }
    if (manual) patch({ phase: "checking", manual: true, error: undefined, asked: state().asked + 1 });

    let result: FoundUpdate | null;
    try {
      result = await updater.check(CHECK_TIMEOUT);
    } catch (failure) {
      if (mine !== ticket) return;
      const text = errorMessage(failure);
      if (text === DEV_BUILD_ANSWER) return enterDevBuild(manual);
      const kind = classifyFailure(text);
      if (kind !== "current") {
        // An automatic check changes nothing: an offer already made stands.
        if (manual) {
          patch({ phase: kind, manual: true });
          answerBriefly();
        }
        return;
      }
      result = null;
    }
    if (mine !== ticket || installing) {
      letGo(result);
      return;
    }
    if (!result) {
      letGo(found);
      found = null;
      patch({
        phase: manual ? "upToDate" : "idle", manual, version: undefined, notes: undefined, progress: undefined, path: undefined,
        dismissed: false, latest: true,
      });
      if (manual) answerBriefly();
      return;
    }
    if (found && found !== result) letGo(found);
    found = result;
    const notes = result.body?.trim();
    patch({
      phase: "available", manual, version: result.version, notes: notes || undefined, progress: undefined, error: undefined,
      path: undefined,
      // Asking again is wanting to see it again; a timer finding the version put aside is not.
      dismissed: !manual && putAside === result.version, latest: false,
    });
  }

  async function installUpdate(): Promise<void> {
    const update = found;
    if (!update || busy()) return;
    installing = true;
    clearAnswer();
    patch({ asked: state().asked + 1 });
    try {
      try {
        await preparation();
      } catch (failure) {
        patch({ phase: "failed", error: shortReason(failure), progress: undefined });
        return;
      }
      patch({ phase: "downloading", progress: { downloaded: 0 }, error: undefined, dismissed: false, path: undefined });
      let downloaded = 0;
      let total: number | undefined;
      const outcome = await update.downloadAndInstall((event) => {
        if (event.event === "Started") {
          total = event.contentLength && event.contentLength > 0 ? event.contentLength : undefined;
          patch({ progress: total ? { downloaded, total } : { downloaded } });
        } else if (event.event === "Progress") {
          const before = visibleFigure(downloaded, total);
          downloaded += event.chunkLength;
          if (visibleFigure(downloaded, total) !== before) patch({ progress: total ? { downloaded, total } : { downloaded } });
        } else if (event.event === "Finished") {
          patch({ phase: "installing" });
        }
      });
      patch({ phase: "installing", path: outcome?.path || undefined });
    } catch (failure) {
      patch({ phase: "failed", error: shortReason(failure), progress: undefined });
    } finally {
      installing = false;
    }
  }

  function dismissUpdate(): void {
    const current = state();
    if (current.phase !== "available" || !current.version) return;
    putAside = current.version;
    patch({ dismissed: true });
  }

  function retryUpdate(): Promise<void> {
    return found ? installUpdate() : checkForUpdates(true);
  }

  function openDownloadPage(): void {
    if (downloadPage) openExternal(downloadPage).catch(report);
  }

  function startUpdateChecks(): () => void {
    Promise.resolve()
      .then(() => updater.appVersion())
      .then(
      (version) => {
        if (version && version !== state().running) patch({ running: version });
      },
      () => undefined,
    );
    if (!installed()) {
      devBuild = true;
      patch({ phase: "devBuild" });
      return () => undefined;
    }
    const first = setTimeout(() => void checkForUpdates(false), FIRST_CHECK_DELAY);
    const every = setInterval(() => void checkForUpdates(false), CHECK_INTERVAL);
    stopSchedule = () => {
      clearTimeout(first);
      clearInterval(every);
    };
    return () => stopSchedule();
  }

  function notice(current: UpdateState): Notice | null {
    const base = { id: "update", tone: "info" as const };
    switch (current.phase) {
      case "available": {
        if (current.dismissed || !current.version) return null;
        const link = notesLink(current.notes);
        return {
          ...base,
          text: t("ui.updateReady", { version: current.version }),
          actions: [
            { label: t("ui.update"), run: () => void installUpdate() },
            { label: t("ui.updateLater"), run: dismissUpdate },
            ...(link ? [{ label: t("ui.updateNotes"), run: () => void openExternal(link).catch(report) }] : []),
          ],
        };
      }
      case "downloading": {
        const progress = current.progress ?? { downloaded: 0 };
        return { ...base, text: t("ui.updateDownloading", { amount: formatAmount(progress) }), progress: updateShare(progress) ?? 0, persist: true };
      }
      case "installing": {
        const path = current.path;
        if (!path) return { ...base, text: t("ui.updateInstalling"), persist: true };
        return {
          ...base,
          text: t("ui.updateDownloaded", { version: current.version ?? "", path }),
          actions: [{ label: t("ui.reveal"), run: () => void reveal(path).catch(report) }],
          onDismiss: () => patch({ phase: "idle", progress: undefined }),
        };
      }
      case "failed":
        return {
          ...base,
          text: t("ui.updateFailed", { reason: current.error ?? t("ui.updateOffline") }),
          actions: [
            { label: t("ui.updateRetry"), run: () => void retryUpdate() },
            ...(downloadPage ? [{ label: t("ui.updateDownloadPage"), run: openDownloadPage }] : []),
          ],
        };
      case "checking":
        return current.manual ? { ...base, text: t("ui.updateChecking"), persist: true } : null;
      case "upToDate":
        return { ...base, text: t("ui.updateCurrent", { version: current.running }) };
      case "offline":
        return { ...base, text: t("ui.updateOffline") };
      case "serverError":
        return { ...base, text: t("ui.updateServerError") };
      case "devBuild":
        return current.manual ? { ...base, text: t("ui.updateDevBuild") } : null;
      case "idle":
        return null;
    }
  }

  function versionLine(current: UpdateState): VersionLineStatus {
    const check = { label: t("ui.checkUpdates"), run: () => void checkForUpdates(true) };
    switch (current.phase) {
      case "checking":
        return { text: t("ui.updateChecking"), action: null };
      case "available":
        if (current.version) return { text: t("ui.updateAvailable", { version: current.version }), action: { label: t("ui.update"), run: () => void installUpdate() } };
        break;
      case "devBuild":
        return { text: t("ui.updateDevBuild"), action: null };
      case "downloading":
      case "installing":
      case "failed":
      case "offline":
      case "serverError":
        // The same words as the notice, even while the notice itself is put aside.
        return { text: notice({ ...current, dismissed: false, manual: true })?.text ?? null, action: null };
      default:
        break;
    }
    // Never a claim nobody checked: "Up to date" only after a check reached the server.
    return { text: current.latest ? t("ui.updateUpToDate") : null, action: check };
  }

  return {
    store,
    versionLine,
    startUpdateChecks,
    checkForUpdates,
    installUpdate,
    dismissUpdate,
    retryUpdate,
    openDownloadPage,
    setUpdatePreparation: (step) => {
      preparation = step;
    },
    notice,
  };
}

interface FoundAnswer {
  rid: string;
  version: string;
  notes?: string;
  date?: string;
}

/** The desktop shell's updater: its check, its download with events to this window, and its release. */
export const shellUpdater: Updater = {
  async check(timeoutMs) {
    const answer = await callShell<FoundAnswer | null>("updater.check", { timeoutMs });
    if (!answer) return null;
    return {
      version: answer.version,
      body: answer.notes,
      date: answer.date,
      async downloadAndInstall(onEvent) {
        const stop = listen<UpdateEvent>(UPDATE_PROGRESS_EVENT, onEvent);
        try {
          return await callShell<{ path?: string }>("updater.download_and_install", { rid: answer.rid });
        } finally {
          stop();
        }
      },
      release: () => callShell<void>("updater.release", { rid: answer.rid }),
    };
  },
  appVersion: () => callShell<string>("app.version"),
};

let page: UpdateMachine | null = null;
let pageReport: (error: unknown) => void = () => undefined;

/** The update checks of this window. */
export function updates(): UpdateMachine {
  page ??= createUpdateMachine({
    updater: shellUpdater,
    pageVersion: PAGE_VERSION,
    installed: () => inDesktop() && !env.DEV,
    openExternal: (url) => request({ type: "openExternal", url }),
    reveal: (path) => request({ type: "revealPath", path }),
    report: (error) => pageReport(error),
    downloadPage: DOWNLOAD_PAGE,
  });
  return page;
}

/** Where failures of the notices' own actions (opening the notes, showing the file) are reported. */
export function setUpdateReport(report: (error: unknown) => void): void {
  pageReport = report;
}

export const startUpdateChecks = (): (() => void) => updates().startUpdateChecks();
export const checkForUpdates = (manual = false): Promise<void> => updates().checkForUpdates(manual);
export const installUpdate = (): Promise<void> => updates().installUpdate();
export const dismissUpdate = (): void => updates().dismissUpdate();
export const retryUpdate = (): Promise<void> => updates().retryUpdate();
export const openDownloadPage = (): void => updates().openDownloadPage();
export const setUpdatePreparation = (step: () => Promise<void>): void => updates().setUpdatePreparation(step);
export const updateState = (): UpdateState => updates().store.get();
export const updateNotice = (state: UpdateState): Notice | null => updates().notice(state);
export const versionLineStatus = (state: UpdateState): VersionLineStatus => updates().versionLine(state);

/** This window's update state; re-renders the caller on every change. */
export function useUpdates(): UpdateState {
  return useStore(updates().store);
}
