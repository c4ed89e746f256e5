/**
 * The window's AI settings: one holder per window through which every AI
 * page, the assistant bar, the notices and the palette's switch read and
 * change them. Saves and tests run one after another in the order asked,
 * each change shows at once, and a failed save puts the stored settings
 * back on screen. A key or a password is sent once and never read back:
 * the settings only say whether one is stored.
 */
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { StoredAiAction } from "../../ai/actions";
import type { AiProxy, AiSettings } from "../../ai/ready";
import { request as bridgeRequest, type Request } from "../bridge";
import type { AiCatalog } from "./catalog";

/** What the window shows until the engine has answered: AI off. */
export const AI_SETTINGS_DEFAULTS: AiSettings = Object.freeze({
  enabled: false,
  provider: "openai",
  model: "",
  customBaseUrl: "",
  showAuthorship: true,
  proxy: Object.freeze({ mode: "system", scheme: "http", host: "", port: 0, username: "" }) as AiProxy,
  barLimit: 4,
  hasKey: Object.freeze({}),
  hasProxyPassword: false,
  actions: Object.freeze([]) as readonly StoredAiAction[],
});

/** A change of the configuration: any of its seven settings, the proxy in part. */
export interface AiSettingsPatch {
  enabled?: boolean;
  provider?: string;
  model?: string;
  customBaseUrl?: string;
  showAuthorship?: boolean;
  proxy?: Partial<AiProxy>;
  barLimit?: number;
}

/** The answer of a passed proxy test. */
export interface ProxyTestAnswer {
  ok: boolean;
  millis?: number;
}

/** The operations every AI page is given; `settings` is what to show now. */
export interface AiSettingsApi {
  settings: AiSettings;
  refresh(): Promise<AiSettings>;
  /** `key`: null leaves keys as they are; an empty text removes the chosen provider's key. */
  update(patch: AiSettingsPatch, key?: string | null): Promise<AiSettings>;
  saveActions(actions: readonly StoredAiAction[]): Promise<AiSettings>;
  /** An empty text removes the stored password. */
  saveProxyPassword(password: string): Promise<AiSettings>;
  testKey(): Promise<unknown>;
  testProxy(): Promise<ProxyTestAnswer>;
  catalog(refresh?: boolean): Promise<AiCatalog>;
}

/** The settings with a patch laid over them, the proxy field by field. */
export function mergeAiSettings(settings: AiSettings, patch: AiSettingsPatch & { actions?: readonly StoredAiAction[] }): AiSettings {
  const { proxy, ...rest } = patch;
  const next: AiSettings = { ...settings };
  for (const [name, value] of Object.entries(rest)) if (value !== undefined) (next as unknown as Record<string, unknown>)[name] = value;
  if (proxy) next.proxy = { ...settings.proxy, ...Object.fromEntries(Object.entries(proxy).filter(([, v]) => v !== undefined)) };
  return next;
}

/** The "config" of `configureAi`: the seven settings, never the keys' state or the actions. */
export function configOf(settings: AiSettings): Record<string, unknown> {
  const { enabled, provider, model, customBaseUrl, showAuthorship, proxy, barLimit } = settings;
  return { enabled, provider, model, customBaseUrl, showAuthorship, proxy: { ...proxy }, barLimit };
}

/** An engine answer read as settings: anything missing takes its default. */
function answered(value: unknown): AiSettings {
  const answer = (value ?? {}) as Partial<AiSettings>;
  return {
    ...AI_SETTINGS_DEFAULTS,
    ...answer,
    proxy: { ...AI_SETTINGS_DEFAULTS.proxy, ...(answer.proxy ?? {}) },
    hasKey: { ...(answer.hasKey ?? {}) },
    actions: Array.isArray(answer.actions) ? answer.actions : [],
  };
}

type Send = <T>(req: Request) => Promise<T>;
type Pending = AiSettingsPatch & { actions?: readonly StoredAiAction[] };

/**
 * The holder behind the hook. `stored` is the engine's last answer; `shown`
 * is it with every change still waiting in the queue laid over it, so a
 * change that is being saved stays on screen while an earlier one answers.
 */
export class AiSettingsStore {
  private stored: AiSettings = AI_SETTINGS_DEFAULTS;
  private shown: AiSettings = AI_SETTINGS_DEFAULTS;
  private pending: Pending[] = [];
  private queue: Promise<unknown> = Promise.resolve();
  /** How many queued jobs have not settled yet. */
  private queued = 0;
  /** Raised by every answer taken, so a refresh overtaken by a save is dropped. */
  private answers = 0;
  /** Whether the engine has answered yet: until then a save reads the settings first, so it never stores the defaults over them. */
  private known = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly send: Send = bridgeRequest) {}

  readonly get = (): AiSettings => this.shown;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private show(): void {
    let next = this.stored;
    for (const patch of this.pending) next = mergeAiSettings(next, patch);
    this.shown = next;
    for (const listener of [...this.listeners]) listener();
  }

  private take(value: unknown): AiSettings {
    this.answers++;
    this.known = true;
    this.stored = answered(value);
    this.show();
    return this.stored;
  }

  /** Runs `job` when every job queued before it has settled, whichever way. */
  private enqueue<T>(job: () => Promise<T>): Promise<T> {
    this.queued++;
    const run = this.queue.then(job, job);
    this.queue = run.then(
      () => void this.queued--,
      () => void this.queued--,
    );
    return run;
  }

  /** A save that shows `change` until it is answered; on failure the stored settings come back. */
  private save(change: Pending, build: () => Request): Promise<AiSettings> {
    this.pending.push(change);
    this.show();
    return this.enqueue(async () => {
      try {
        if (!this.known) this.take(await this.send<unknown>({ type: "aiSettings" }));
        const answer = await this.send<unknown>(build());
        this.pending.splice(this.pending.indexOf(change), 1);
        return this.take(answer);
      } catch (failure) {
        this.pending.splice(this.pending.indexOf(change), 1);
        this.show();
        throw failure;
      }
    });
  }

  readonly refresh = async (): Promise<AiSettings> => {
    const ticket = this.answers;
    const answer = await this.send<unknown>({ type: "aiSettings" });
    if (ticket !== this.answers) return this.stored;
    return this.take(answer);
  };

  readonly update = (patch: AiSettingsPatch, key: string | null = null): Promise<AiSettings> =>
    // The config is built when the job's turn comes, from what the engine answered last.
    this.save({ ...patch }, () => ({ type: "configureAi", config: configOf(mergeAiSettings(this.stored, patch)), key }));

  readonly saveActions = (actions: readonly StoredAiAction[]): Promise<AiSettings> =>
    this.save({ actions }, () => ({ type: "configureAiActions", actions: [...actions] }));

  readonly saveProxyPassword = (password: string): Promise<AiSettings> =>
    this.enqueue(async () => this.take(await this.send<unknown>({ type: "aiProxyPassword", password })));

  readonly testKey = (): Promise<unknown> => this.enqueue(() => this.send<unknown>({ type: "aiTestKey" }));

  readonly testProxy = (): Promise<ProxyTestAnswer> => this.enqueue(() => this.send<ProxyTestAnswer>({ type: "aiTestProxy" }));

  /** While jobs are queued, a promise settling once every one so far has been answered (whichever way); else null. */
  readonly settled = (): Promise<void> | null => (this.queued > 0 ? this.queue.then(() => undefined) : null);

  readonly catalog = (refresh = false): Promise<AiCatalog> => this.send<AiCatalog>({ type: refresh ? "aiCatalogRefresh" : "aiCatalog" });
}

let windowStore: AiSettingsStore | null = null;

/** The window's one holder of the AI settings. */
export function windowAiSettings(): AiSettingsStore {
  windowStore ??= new AiSettingsStore();
  return windowStore;
}

/** Reads the settings again (after a run, which may have learnt of a retired model); a failure keeps what is shown. */
export function refreshAiSettings(): Promise<AiSettings> {
  return windowAiSettings().refresh().catch(() => windowAiSettings().get());
}

/**
 * The window's settings API. Read once `ready` and again each time the
 * window gets the focus (another window may have changed them); failures of
 * these reads are ignored.
 */
export function useAiSettings(ready: boolean, store: AiSettingsStore = windowAiSettings()): AiSettingsApi {
  const settings = useSyncExternalStore(store.subscribe, store.get, store.get);
  useEffect(() => {
    if (!ready) return;
    const read = () => void store.refresh().catch(() => undefined);
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, [ready, store]);
  return useMemo(
    () => ({
      settings,
      refresh: store.refresh,
      update: store.update,
      saveActions: store.saveActions,
      saveProxyPassword: store.saveProxyPassword,
      testKey: store.testKey,
      testProxy: store.testProxy,
      catalog: store.catalog,
    }),
    [settings, store],
  );
}
