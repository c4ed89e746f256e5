/**
 * The "Network proxy" page: how AI requests reach the network, a proxy of
 * the writer's own with its password, and a test through it. The password
 * is a `SecretField`, emptied once saved, its removal included.
 */
import { useEffect, useRef, useState } from "react";
import type { AiProxy, ProxyMode, ProxyScheme } from "../../ai/ready";
import type { AiSettingsApi } from "../../services/ai/settings";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { radioChoice } from "./popover";
import { SecretField } from "./SecretField";
import { TestResult, type TestState } from "./TestResult";

export const PORT_MAX = 65535;

/** A port field's text as a port: decimal, fraction dropped, 0 for an empty text or one that is no number, clamped to 0..65535. */
export function portNumber(text: string): number {
  const trimmed = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(trimmed)) return 0;
  const value = Math.trunc(Number(trimmed));
  return Math.min(Math.max(value, 0), PORT_MAX);
}

const MODES: readonly [ProxyMode, string][] = [["system", "ui.proxySystem"], ["none", "ui.proxyNone"], ["custom", "ui.proxyCustom"]];
const SCHEMES: readonly [ProxyScheme, string][] = [["http", "HTTP"], ["https", "HTTPS"], ["socks5", "SOCKS5"]];

export function ProxySettings({ api }: { api: AiSettingsApi }) {
  const { settings } = api;
  const proxy = settings.proxy;
  const [host, setHost] = useState(proxy.host);
  const [port, setPort] = useState(proxy.port === 0 ? "" : String(proxy.port));
  const [username, setUsername] = useState(proxy.username);
  const [error, setError] = useState<unknown>(null);
  const [passwordError, setPasswordError] = useState<unknown>(null);
  const [test, setTest] = useState<TestState>(null);
  const password = useRef<HTMLInputElement>(null);

  useEffect(() => setHost(proxy.host), [proxy.host]);
  useEffect(() => setPort(proxy.port === 0 ? "" : String(proxy.port)), [proxy.port]);
  useEffect(() => setUsername(proxy.username), [proxy.username]);

  const saving = (work: Promise<unknown>) => {
    work.catch((failure) => setError(failure));
  };
  const save = (part: Partial<AiProxy>) => {
    setError(null);
    setTest(null);
    saving(api.update({ proxy: part }));
  };

  // A password the keyring refused stays typed, with the reason under it.
  const savePassword = (text: string) => {
    setPasswordError(null);
    setTest(null);
    api.saveProxyPassword(text).then(
      () => {
        if (password.current) password.current.value = "";
      },
      (failure) => setPasswordError(failure),
    );
  };

  const runTest = () => {
    setTest("running");
    api.testProxy().then(
      (answer) => setTest({ passed: t("ui.proxyTestPassed", { millis: answer?.millis ?? 0 }) }),
      (failure) => setTest({ error: failure }),
    );
  };

  const custom = proxy.mode === "custom";
  return (
    <div className="ai-page-fields">
      <div className="ai-modes" role="radiogroup" aria-label={t("ui.proxy")}>
        {MODES.map(([mode, label]) => (
          <label key={mode} className="ai-choice">
            <input type="radio" name="ai-proxy-mode" value={mode} {...radioChoice(proxy.mode === mode, () => save({ mode }))} />
            <span>{t(label)}</span>
          </label>
        ))}
      </div>

      {custom && (
        <>
          <label className="ai-field">
            <span>{t("ui.proxyScheme")}</span>
            <select value={proxy.scheme} onChange={(event) => save({ scheme: event.target.value as ProxyScheme })}>
              {SCHEMES.map(([scheme, label]) => (
                <option key={scheme} value={scheme}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <div className="ai-row">
            <label className="ai-field ai-grow">
              <span>{t("ui.proxyHost")}</span>
              <input
                type="text"
                dir="ltr"
                spellCheck={false}
                placeholder="127.0.0.1"
                value={host}
                onChange={(event) => setHost(event.target.value)}
                onBlur={() => host !== proxy.host && save({ host })}
              />
            </label>
            <label className="ai-field ai-port">
              <span>{t("ui.proxyPort")}</span>
              <input
                type="number"
                dir="ltr"
                min={1}
                max={PORT_MAX}
                placeholder={proxy.scheme === "socks5" ? "1080" : "8080"}
                value={port}
                onChange={(event) => setPort(event.target.value)}
                onBlur={() => {
                  const number = portNumber(port);
                  if (number !== proxy.port) save({ port: number });
                  else setPort(number === 0 ? "" : String(number));
                }}
              />
            </label>
          </div>
          <label className="ai-field">
            <span>{t("ui.proxyUsername")}</span>
            <input
              type="text"
              dir="ltr"
              autoComplete="off"
              spellCheck={false}
              placeholder={t("ui.proxyOptional")}
              value={username}
              onChange={(event) => setUsername(event.target.value)}
              onBlur={() => username !== proxy.username && save({ username })}
            />
          </label>
          <SecretField
            id="ai-proxy-password"
            label={t("ui.proxyPassword")}
            field={password}
            placeholder={settings.hasProxyPassword ? t("ui.proxyPasswordStored") : t("ui.proxyOptional")}
            stored={settings.hasProxyPassword}
            removeLabel={t("ui.removePassword")}
            onLeave={savePassword}
            onRemove={() => savePassword("")}
            error={passwordError === null ? null : errorMessage(passwordError)}
          />
        </>
      )}

      <p className="ai-hint">{t("ui.proxyHint")}</p>
      <div className="ai-row ai-test-row">
        <button type="button" disabled={test === "running"} onClick={runTest}>
          {test === "running" ? t("ui.aiTesting") : t("ui.proxyTest")}
        </button>
        <TestResult state={test} />
      </div>
      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
    </div>
  );
}
