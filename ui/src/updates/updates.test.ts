import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { addCatalog, changeLanguage } from "../i18n/catalog";
import { LocalizedError } from "../services/errors";
import {
  ANSWER_DELAY, CHECK_INTERVAL, FIRST_CHECK_DELAY, classifyFailure, createUpdateMachine, formatAmount, notesLink, shortReason,
  type FoundUpdate, type UpdateEvent, type UpdateMachine, type Updater,
} from "./updates";

addCatalog("en", {
  "ui.updateReady": "Kavelu {{version}} is ready to install",
  "ui.update": "Update",
  "ui.updateLater": "Later",
  "ui.updateNotes": "What’s new",
  "ui.updateDownloading": "Downloading update… {{amount}}",
  "ui.updateInstalling": "Installing update…",
  "ui.updateDownloaded": "Kavelu {{version}} was downloaded to {{path}}. Install it with your software installer.",
  "ui.reveal": "Show in folder",
  "ui.updateFailed": "Update failed: {{reason}}",
  "ui.updateRetry": "Retry",
  "ui.updateDownloadPage": "Download manually",
  "ui.updateCurrent": "Kavelu is up to date ({{version}})",
  "ui.updateOffline": "Couldn’t reach the update server",
  "ui.updateServerError": "The update server gave an unexpected reply",
  "ui.updateDevBuild": "Development build — updates are not checked",
  "ui.updateChecking": "Checking for updates…",
  "ui.updateSaveFailed": "“{{name}}” could not be saved: {{reason}}",
  "ui.updateAvailable": "{{version}} available",
  "ui.updateUpToDate": "Up to date",
  "ui.checkUpdates": "Check for updates",
});

/** A scripted updater: each check takes the next answer (a version, null, or a failure text). */
class FakeUpdater implements Updater {
  answers: (string | null | { fail: string })[] = [];
  released: string[] = [];
  events: UpdateEvent[] = [];
  download: () => Promise<{ path?: string }> = () => Promise.resolve({ path: "/home/w/Downloads/kavelu.deb" });
  checks = 0;

  check(): Promise<FoundUpdate | null> {
    this.checks++;
    const answer = this.answers.shift() ?? null;
    if (answer && typeof answer === "object") return Promise.reject(answer.fail);
    if (answer === null) return Promise.resolve(null);
    const found: FoundUpdate = {
      version: answer,
      body: "  https://x/notes  ",
      downloadAndInstall: async (onEvent) => {
        for (const event of this.events) onEvent(event);
        return this.download();
      },
      release: async () => {
        this.released.push(answer);
      },
    };
    return Promise.resolve(found);
  }
  appVersion(): Promise<string> {
    return Promise.resolve("0.5.1");
  }
}

beforeAll(() => changeLanguage("en"));

let updater: FakeUpdater;
let machine: UpdateMachine;
const opened: string[] = [];

function make(options: { downloadPage?: string } = {}): UpdateMachine {
  return createUpdateMachine({
    updater, pageVersion: "0.5.0", installed: () => true, downloadPage: options.downloadPage ?? "https://kavelu.example/download",
    openExternal: async (url) => void opened.push(url), reveal: async (path) => void opened.push(path),
  });
}
const state = () => machine.store.get();
const notice = () => machine.notice(state());
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  updater = new FakeUpdater();
  machine = make();
  opened.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the schedule", () => {
  it("looks after the first delay and every interval, reads the shell's version, and stops", async () => {
    const stop = machine.startUpdateChecks();
    await settle();
    expect(state().running).toBe("0.5.1");
    expect(updater.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY);
    expect(updater.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL);
    expect(updater.checks).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL * 2);
    expect(updater.checks).toBe(2);
  });

  it("never looks outside the installed program", async () => {
    machine = createUpdateMachine({ updater, installed: () => false });
    machine.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL);
    expect(updater.checks).toBe(0);
    expect(state().phase).toBe("devBuild");
    expect(notice()).toBeNull();
    await machine.checkForUpdates(true);
    expect(notice()?.text).toBe("Development build — updates are not checked");
    await vi.advanceTimersByTimeAsync(ANSWER_DELAY);
    expect(state()).toMatchObject({ phase: "devBuild", manual: false });
  });

  it("takes a build without an update service as a development build", async () => {
    updater.answers = [{ fail: "devBuild" }];
    machine.startUpdateChecks();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY);
    expect(state().phase).toBe("devBuild");
    expect(notice()).toBeNull();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL);
    expect(updater.checks).toBe(1);
  });
});

describe("checks", () => {
  it("a version put aside stays aside for automatic checks, not for asking or a newer one", async () => {
    updater.answers = ["0.6.0", "0.6.0", "0.6.0", "0.6.1"];
    await machine.checkForUpdates();
    expect(notice()?.text).toBe("Kavelu 0.6.0 is ready to install");
    notice()!.actions![1]!.run();
    expect(state()).toMatchObject({ phase: "available", version: "0.6.0", dismissed: true });
    expect(notice()).toBeNull();

    await machine.checkForUpdates();
    expect(state()).toMatchObject({ phase: "available", version: "0.6.0", dismissed: true });
    expect(notice()).toBeNull();
    await machine.checkForUpdates(true);
    expect(state()).toMatchObject({ dismissed: false, manual: true });
    expect(notice()?.text).toBe("Kavelu 0.6.0 is ready to install");
    await machine.checkForUpdates();
    expect(state()).toMatchObject({ version: "0.6.1", dismissed: false });
    // Each check found a new update record; the one kept before is let go.
    expect(updater.released).toEqual(["0.6.0", "0.6.0", "0.6.0"]);
  });

  it.each([
    ["automatic, offline", false, { fail: "Couldn't connect to server" }, "idle", null],
    ["asked, offline", true, { fail: "Couldn't connect to server" }, "offline", "Couldn’t reach the update server"],
    ["automatic, server error", false, { fail: "the update server answered with status code 404" }, "idle", null],
    ["asked, server error", true, { fail: "the update server's answer is not valid release JSON: missing field `version`" }, "serverError", "The update server gave an unexpected reply"],
    ["asked, nothing newer", true, null, "upToDate", "Kavelu is up to date (0.5.0)"],
    ["asked, no entry for this platform", true, { fail: "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object" }, "upToDate", "Kavelu is up to date (0.5.0)"],
    ["automatic, nothing newer", false, null, "idle", null],
  ] as const)("%s", async (_name, manual, answer, phase, text) => {
    updater.answers = [answer];
    await machine.checkForUpdates(manual);
    expect(state().phase).toBe(phase);
    expect(notice()?.text ?? null).toBe(text);
    await vi.advanceTimersByTimeAsync(ANSWER_DELAY);
    expect(state()).toMatchObject({ phase: "idle", manual: false });
    expect(notice()).toBeNull();
  });

  it("an offer stands when an automatic check cannot reach the server", async () => {
    updater.answers = ["0.6.0", { fail: "Timeout was reached" }];
    await machine.checkForUpdates();
    await machine.checkForUpdates();
    expect(state()).toMatchObject({ phase: "available", version: "0.6.0" });
  });

  it("an automatic check says nothing over a failure; an asked one proceeds", async () => {
    updater.answers = ["0.6.0", null];
    await machine.checkForUpdates();
    machine.setUpdatePreparation(() => Promise.reject(new Error("disk full")));
    await machine.installUpdate();
    expect(state().phase).toBe("failed");
    await machine.checkForUpdates();
    expect(updater.checks).toBe(1);
    expect(state().phase).toBe("failed");
    await machine.checkForUpdates(true);
    expect(state().phase).toBe("upToDate");
    expect(updater.released).toEqual(["0.6.0"]);
  });

  it("only the newest check's answer counts; a late one is released", async () => {
    let answerFirst: (found: FoundUpdate | null) => void = () => undefined;
    const late: FoundUpdate = { version: "0.6.0", downloadAndInstall: async () => ({}), release: vi.fn(async () => undefined) };
    const check = vi.spyOn(updater, "check").mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)));
    const first = machine.checkForUpdates(true);
    updater.answers = [null];
    await machine.checkForUpdates(true);
    answerFirst(late);
    await first;
    expect(check).toHaveBeenCalledTimes(2);
    expect(state().phase).toBe("upToDate");
    expect(late.release).toHaveBeenCalled();
  });
});

describe("installing", () => {
  it.each([
    ["25,000,000 bytes with a size", 25_000_000, 25_000_000, "Downloading update… 0 / 24 MB", "Downloading update… 12 / 24 MB"],
    ["5,000,000 bytes with a size", 5_000_000, 5_000_000, "Downloading update… 0.0 / 4.8 MB", "Downloading update… 2.4 / 4.8 MB"],
    ["5,000,000 bytes without a size", 5_000_000, undefined, "Downloading update… 0.0 MB", "Downloading update… 2.3 MB"],
    ["25,000,000 bytes with a size of 0", 25_000_000, 0, "Downloading update… 0.0 MB", "Downloading update… 12 MB"],
  ] as const)("%s", async (_name, bytes, length, first, half) => {
    const events: UpdateEvent[] = [{ event: "Started", contentLength: length }];
    const chunk = 50_000;
    for (let sent = 0; sent < bytes; sent += chunk) events.push({ event: "Progress", chunkLength: Math.min(chunk, bytes - sent) });
    events.push({ event: "Finished" });
    let started = "";
    let midway = "";
    const shown = new Set<string>();
    let changes = 0;
    machine.store.subscribe(() => changes++);
    await installWith(async (onEvent) => {
      let sent = 0;
      for (const event of events) {
        onEvent(event);
        if (event.event === "Started") started = notice()!.text;
        if (event.event === "Progress") {
          sent += event.chunkLength;
          if (!midway && sent >= bytes / 2) midway = notice()!.text;
          shown.add(notice()!.text);
        }
      }
      return { path: "/home/w/Downloads/kavelu_0.6.0_amd64.deb" };
    });
    expect(started).toBe(first);
    expect(midway).toBe(half);
    // The state moves only when the figure a reader sees moves (the whole percent, or
    // the tenths of a megabyte), plus the two of the check and five of the install.
    const figures = length ? 100 : Math.floor(bytes / (1_048_576 / 10));
    expect(changes).toBeLessThanOrEqual(figures + 7);
    expect(shown.size).toBeGreaterThan(1);
    expect(state()).toMatchObject({ phase: "installing", path: "/home/w/Downloads/kavelu_0.6.0_amd64.deb" });
    expect(notice()!.text).toBe(
      "Kavelu 0.6.0 was downloaded to /home/w/Downloads/kavelu_0.6.0_amd64.deb. Install it with your software installer.",
    );
    notice()!.actions![0]!.run();
    await settle();
    expect(opened).toEqual(["/home/w/Downloads/kavelu_0.6.0_amd64.deb"]);
  });

  it("a document that cannot be saved stops the install before the download; Retry tries the install again", async () => {
    updater.answers = ["0.6.0"];
    await machine.checkForUpdates();
    const download = vi.fn(async () => ({ path: "/d/k.deb" }));
    updater.download = download;
    let refuse = true;
    machine.setUpdatePreparation(async () => {
      if (refuse) throw new LocalizedError("ui.updateSaveFailed", { name: "notes.md", reason: "The file is read-only" });
    });
    await machine.installUpdate();
    expect(download).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ phase: "failed", error: "“notes.md” could not be saved: The file is read-only" });
    expect(notice()?.text).toBe("Update failed: “notes.md” could not be saved: The file is read-only");
    expect(notice()?.actions?.map((a) => a.label)).toEqual(["Retry", "Download manually"]);
    refuse = false;
    notice()!.actions![0]!.run();
    await settle();
    expect(download).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ phase: "installing", path: "/d/k.deb" });
  });

  it.each([
    ["a 300-character reason", "x".repeat(300), "x".repeat(139) + "…"],
    ["a reason of several lines", "  the update's signature does not match the downloaded file \nmore", "the update's signature does not match the downloaded file"],
    ["an empty reason", "", "Couldn’t reach the update server"],
    ["exactly 140 characters", "y".repeat(140), "y".repeat(140)],
  ])("a download that fails with %s", async (_name, reason, shown) => {
    updater.answers = ["0.6.0"];
    await machine.checkForUpdates();
    updater.download = () => Promise.reject(reason);
    await machine.installUpdate();
    expect(state()).toMatchObject({ phase: "failed", error: shown });
    expect(state().progress).toBeUndefined();
    expect(shortReason(reason)).toBe(shown);
  });

  it("keeps a second install and every check away while it downloads", async () => {
    updater.answers = ["0.6.0"];
    await machine.checkForUpdates();
    let finish: (value: { path?: string }) => void = () => undefined;
    updater.download = () => new Promise((resolve) => (finish = resolve));
    const install = machine.installUpdate();
    await settle();
    expect(state().phase).toBe("downloading");
    await machine.installUpdate();
    await machine.checkForUpdates(true);
    expect(updater.checks).toBe(1);
    finish({ path: "/d/k.deb" });
    await install;
    expect(state().phase).toBe("installing");
  });
});

// The machine's own download hook: the fake updater's next found update downloads with `run`.
async function installWith(run: (onEvent: (event: UpdateEvent) => void) => Promise<{ path?: string }>): Promise<void> {
  const found: FoundUpdate = { version: "0.6.0", downloadAndInstall: run, release: async () => undefined };
  vi.spyOn(updater, "check").mockResolvedValueOnce(found);
  await machine.checkForUpdates(true);
  await machine.installUpdate();
}

describe("texts", () => {
  it.each([
    ["https://x/notes", "https://x/notes"],
    ["HTTP://Example.com/a b", null],
    ["New: faster saves", null],
    ["ftp://x/notes", null],
    ["javascript:alert(1)", null],
    ["https://EXAMPLE.com/notes", "https://example.com/notes"],
    ["", null],
  ])("notes %j", (notes, link) => {
    expect(notesLink(notes)).toBe(link);
  });

  it("offers the notes as a link only when they are one", async () => {
    updater.answers = ["0.6.0"];
    await machine.checkForUpdates();
    expect(notice()?.actions?.map((a) => a.label)).toEqual(["Update", "Later", "What’s new"]);
    notice()!.actions![2]!.run();
    await settle();
    expect(opened).toEqual(["https://x/notes"]);
  });

  it.each([
    ["Couldn't resolve host name", "offline"],
    ["the update server answered with status code 503", "serverError"],
    ["the update server's answer is not valid release JSON: invalid type: string \"x\", expected struct ReleaseManifest at line 1 column 3", "serverError"],
    ["the release manifest holds an invalid value: the url names no .deb package", "serverError"],
    ["TargetNotFound", "current"],
    ["Timeout was reached", "offline"],
  ] as const)("failure %j", (text, kind) => {
    expect(classifyFailure(text)).toBe(kind);
  });

  it.each([
    [{ downloaded: 12_500_000, total: 25_000_000 }, "12 / 24 MB"],
    [{ downloaded: 2_500_000, total: 5_000_000 }, "2.4 / 4.8 MB"],
    [{ downloaded: 2_500_000 }, "2.4 MB"],
    [{ downloaded: 12_500_000 }, "12 MB"],
  ])("amount %j", (progress, text) => {
    expect(formatAmount(progress)).toBe(text);
  });

  it("leaves out the download page when the build names none", async () => {
    machine = make({ downloadPage: "" });
    updater.answers = ["0.6.0"];
    await machine.checkForUpdates();
    updater.download = () => Promise.reject("the update's signature does not match the downloaded file");
    await machine.installUpdate();
    expect(notice()?.actions?.map((a) => a.label)).toEqual(["Retry"]);
  });
});

describe("the version line", () => {
  it("claims nothing before a check, says what each answer means, and offers one button", async () => {
    const line = () => {
      const status = machine.versionLine(state());
      return [status.text, status.action?.label ?? null];
    };
    expect(line()).toEqual([null, "Check for updates"]);
    updater.answers = [null, { fail: "Couldn't connect to server" }, "0.6.0"];
    await machine.checkForUpdates();
    expect(line()).toEqual(["Up to date", "Check for updates"]);
    await machine.checkForUpdates(true);
    expect(line()).toEqual(["Couldn’t reach the update server", null]);
    await vi.advanceTimersByTimeAsync(ANSWER_DELAY);
    await machine.checkForUpdates();
    machine.dismissUpdate();
    expect(line()).toEqual(["0.6.0 available", "Update"]);
    updater.download = () => Promise.reject("the update's signature does not match the downloaded file");
    machine.versionLine(state()).action!.run();
    await settle();
    expect(line()).toEqual(["Update failed: the update's signature does not match the downloaded file", null]);
  });
});
