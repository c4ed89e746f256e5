import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";

const request = vi.fn();
vi.mock("../services/bridge", () => ({ request: (...args: unknown[]) => request(...args) }));

import { TelemetrySetting } from "./TelemetrySetting";
import { hasTelemetryEndpoint, noteReady } from "../services/readyFacts";
import { changeLanguage } from "../i18n/catalog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeAll(() => changeLanguage("en"));

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = pageRoot());
  request.mockReset();
});
afterEach(() => {
  removeRoot(host, root);
});

const hints = () => [...host.querySelectorAll(".hint")].map((hint) => hint.textContent);

describe("TelemetrySetting", () => {
  it.each([
    { telemetry: true, endpoint: true, shown: ["Only the version, system, language and whether the app is running — none of your documents, file names or IP address."] },
    { telemetry: false, endpoint: true, shown: ["Off. This installation’s records have been deleted from the server."] },
    { telemetry: true, endpoint: false, shown: ["Only the version, system, language and whether the app is running — none of your documents, file names or IP address.", "This build has no statistics server; nothing is sent."] },
  ])("shows the hints for on=$telemetry with endpoint=$endpoint", ({ telemetry, endpoint, shown }) => {
    act(() => root.render(<TelemetrySetting settings={{ telemetry }} endpoint={endpoint} onChange={vi.fn()} onError={vi.fn()} />));
    expect(hints()).toEqual(shown);
    expect(host.querySelector<HTMLInputElement>("input")?.checked).toBe(telemetry);
  });

  it("sends the switch as a patch and opens the fields page, reporting a failure", async () => {
    const onChange = vi.fn();
    const onError = vi.fn();
    const failure = { code: "Io", message: "no browser" };
    request.mockRejectedValue(failure);
    act(() => root.render(<TelemetrySetting settings={{ telemetry: true }} endpoint onChange={onChange} onError={onError} fieldsPage="https://stats.example/fields/de" />));
    act(() => host.querySelector<HTMLInputElement>("input")?.click());
    expect(onChange).toHaveBeenCalledWith({ telemetry: false });
    await act(async () => host.querySelector<HTMLButtonElement>("button")?.click());
    expect(request).toHaveBeenCalledWith({ type: "openExternal", url: "https://stats.example/fields/de" });
    expect(onError).toHaveBeenCalledWith(failure);
  });

  it("leaves out Learn more without a fields page, and takes the endpoint from ready", () => {
    expect(hasTelemetryEndpoint()).toBe(false);
    noteReady({ readyMs: 3 });
    expect(hasTelemetryEndpoint()).toBe(false);
    noteReady({ readyMs: 3, telemetryEndpoint: true });
    act(() => root.render(<TelemetrySetting settings={{ telemetry: true }} onChange={vi.fn()} onError={vi.fn()} />));
    expect(host.querySelector("button")).toBeNull();
    expect(hints()).toHaveLength(1);
  });
});
