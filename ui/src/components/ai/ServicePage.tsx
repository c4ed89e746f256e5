/**
 * The "AI service" page: the switch, the service, its address, key and
 * model, and the key test. Every field is saved when it is left. The key
 * is a `SecretField`, emptied after every save of a typed key; a key that
 * could not be saved (the keyring refused it) stays typed, with the reason
 * under it, while the other settings are saved on their own.
 */
import { useEffect, useRef, useState } from "react";
import type { AiSettingsApi } from "../../services/ai/settings";
import { aiProviders, modelChoices, providerName, recommendedModel, type AiCatalog } from "../../services/ai/catalog";
import { sendsKeyInClear } from "../../services/ai/address";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { radioChoice, switchChoice } from "./popover";
import { SecretField } from "./SecretField";
import { TestResult, type TestState } from "./TestResult";

/** The example address under the custom service's Base URL field. */
export const BASE_URL_EXAMPLE = "http://127.0.0.1:11434/v1";

/** A failure in words, with what to do when it is that no keyring answers. */
export function keyFailureWords(failure: unknown): string {
  const key = (failure as { message?: { key?: unknown } } | null)?.message?.key;
  const words = errorMessage(failure);
  return key === "backend.keychainUnavailable" ? `${words} ${t("ui.keyringHint")}` : words;
}

export function ServicePage({ api }: { api: AiSettingsApi }) {
  const { settings } = api;
  const provider = settings.provider;
  const custom = provider === "custom";
  const [catalog, setCatalog] = useState<AiCatalog | null>(null);
  const [listedAt, setListedAt] = useState<string | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [keyError, setKeyError] = useState<unknown>(null);
  const [test, setTest] = useState<TestState>(null);
  const [baseUrl, setBaseUrl] = useState(settings.customBaseUrl);
  const [model, setModel] = useState(settings.model);
  const [typing, setTyping] = useState(false);
  const keyField = useRef<HTMLInputElement>(null);

  useEffect(() => setBaseUrl(settings.customBaseUrl), [settings.customBaseUrl]);
  useEffect(() => setModel(settings.model), [settings.model]);
  useEffect(() => {
    let live = true;
    api.catalog().then(
      (answer) => live && setCatalog(answer),
      (failure) => live && setError(failure),
    );
    return () => {
      live = false;
    };
    // Once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // A key half typed for one service is not meant for the next.
  useEffect(() => {
    if (keyField.current) keyField.current.value = "";
    setTyping(false);
    setTest(null);
    setKeyError(null);
  }, [provider]);

  const change = (patch: Parameters<AiSettingsApi["update"]>[0], key: string | null = null) => {
    setError(null);
    setTest(null);
    return api.update(patch, key).catch((failure) => {
      setError(failure);
      throw failure;
    });
  };
  const quiet = (saving: Promise<unknown>) => void saving.catch(() => undefined);

  const chooseProvider = (id: string) => quiet(change({ provider: id, model: id === "custom" ? "" : recommendedModel(catalog, id) }));

  // The save of a typed key while it is under way, which a test waits for.
  const saving = useRef<Promise<boolean> | null>(null);
  // Answers whether the key was saved.
  const saveKey = (text: string): Promise<boolean> => {
    setKeyError(null);
    setTest(null);
    const saved: Promise<boolean> = api.update({}, text).then(
      () => {
        if (keyField.current) keyField.current.value = "";
        setTyping(false);
        return true;
      },
      (failure) => {
        setKeyError(failure);
        // The engine kept the rest of the settings; the page shows what it holds.
        void api.refresh().catch(() => undefined);
        return false;
      },
    ).finally(() => {
      if (saving.current === saved) saving.current = null;
    });
    saving.current = saved;
    return saved;
  };

  // A key still in the field was not saved (the keyring refused it): it is saved first. A
  // service that needs a key is not tested while the key cannot be kept, and the reason
  // stays under the field: tested, it answered that no key is stored beside a field that
  // holds one. The custom service, whose key is optional, is tested without it.
  const runTest = async () => {
    setTest("running");
    // Leaving the field for the button has just started its save.
    const pending = saving.current;
    let kept = pending ? await pending : true;
    const typed = keyField.current?.value ?? "";
    if (kept && typed !== "") kept = await saveKey(typed);
    if (!kept && !custom) return setTest(null);
    api.testKey().then(
      () => setTest("passed"),
      (failure) => setTest({ error: failure }),
    );
  };

  const stored = settings.hasKey[provider] === true;
  const placeholder = stored ? t("ui.keyStored") : custom ? t("ui.keyOptional") : t("ui.keyPaste");
  const choices = modelChoices(catalog, provider, settings.model);
  const insecure = custom && sendsKeyInClear(baseUrl) && (settings.hasKey.custom === true || typing);

  return (
    <div className="ai-page-fields">
      <label className="ai-switch">
        <input type="checkbox" role="switch" {...switchChoice(settings.enabled, (on) => quiet(change({ enabled: on })))} />
        <span>{t("ui.enableAi")}</span>
      </label>

      <h3 className="ai-heading" id="ai-provider-heading">{t("ui.aiProvider")}</h3>
      <div className="ai-providers" role="radiogroup" aria-labelledby="ai-provider-heading">
        {aiProviders.map((entry) => (
          <label key={entry.id} className="ai-provider" data-provider={entry.id}>
            <input type="radio" name="ai-provider" value={entry.id} {...radioChoice(provider === entry.id, () => chooseProvider(entry.id))} />
            {/* The service's own colour marks its name; the name itself is in the theme's ink, readable on every ground. */}
            <span className="ai-provider-name">
              <span className="ai-provider-swatch" style={{ background: entry.color }} aria-hidden="true" />
              {providerName(entry.id)}
            </span>
          </label>
        ))}
      </div>

      {custom && (
        <label className="ai-field">
          <span>{t("ui.baseUrl")}</span>
          <input
            type="url"
            dir="ltr"
            aria-label="AI Base URL"
            spellCheck={false}
            placeholder={BASE_URL_EXAMPLE}
            value={baseUrl}
            onChange={(event) => setBaseUrl(event.target.value)}
            onBlur={() => baseUrl !== settings.customBaseUrl && quiet(change({ customBaseUrl: baseUrl }))}
          />
          {insecure && (
            <span className="ai-warning" role="alert">
              {t("ui.baseUrlInsecure")}
            </span>
          )}
        </label>
      )}

      <SecretField
        id="ai-key"
        label={t("ui.apiKey")}
        field={keyField}
        placeholder={placeholder}
        stored={stored}
        removeLabel={t("ui.removeKey")}
        onLeave={saveKey}
        onRemove={() => {
          setKeyError(null);
          quiet(change({}, ""));
        }}
        onTyping={setTyping}
        spellCheck={false}
        error={keyError === null ? null : keyFailureWords(keyError)}
      />

      <label className="ai-field">
        <span>{t("ui.model")}</span>
        {custom ? (
          <input
            type="text"
            dir="ltr"
            spellCheck={false}
            value={model}
            onChange={(event) => setModel(event.target.value)}
            onBlur={() => model !== settings.model && quiet(change({ model }))}
          />
        ) : (
          <select value={settings.model} onChange={(event) => quiet(change({ model: event.target.value }))}>
            {settings.model === "" && <option value="" />}
            {choices.recommended.length > 0 && (
              <optgroup label={t("ui.modelsRecommended")}>
                {choices.recommended.map((entry) => (
                  <option key={entry.id} value={entry.id} className={entry.muted ? "muted" : undefined}>
                    {entry.label}
                  </option>
                ))}
              </optgroup>
            )}
            {choices.others.length > 0 && (
              <optgroup label={t("ui.modelsOther")}>
                {choices.others.map((entry) => (
                  <option key={entry.id} value={entry.id} className={entry.muted ? "muted" : undefined}>
                    {entry.label}
                  </option>
                ))}
              </optgroup>
            )}
          </select>
        )}
      </label>
      {choices.retired && <p className="ai-hint">{t("ui.modelRetired", { model: choices.retired })}</p>}
      {custom && <p className="ai-hint">{t("ui.baseUrlHint")}</p>}

      <div className="ai-row ai-test-row">
        <button type="button" disabled={test === "running"} onClick={() => void runTest()}>
          {test === "running" ? t("ui.aiTesting") : t("ui.aiTest")}
        </button>
        <TestResult state={test} describe={keyFailureWords} />
        {!custom && (
          <button
            type="button"
            className="link-button"
            onClick={() =>
              api.catalog(true).then(
                (answer) => {
                  setCatalog(answer);
                  setListedAt(answer.updated);
                },
                (failure) => setError(failure),
              )
            }
          >
            {listedAt ? t("ui.modelsCurrent", { date: listedAt }) : t("ui.modelsRefresh")}
          </button>
        )}
      </div>

      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
    </div>
  );
}
