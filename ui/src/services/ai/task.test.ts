import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AiSettingsStore } from "./settings";
import { AiTask, POLL_MS, type AiProgress } from "./task";

interface Sent {
  type: string;
  [key: string]: unknown;
}

/** A fake engine: each request is recorded and waits for the test to answer it. */
function fakeEngine() {
  const sent: Sent[] = [];
  const waiting: { req: Sent; ok: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  const send = <T,>(req: Sent) =>
    new Promise<T>((ok, fail) => {
      sent.push(req);
      waiting.push({ req, ok: ok as (v: unknown) => void, fail });
    });
  const answer = (value: unknown) => waiting.shift()!.ok(value);
  const refuse = (error: unknown) => waiting.shift()!.fail(error);
  return { sent, send, answer, refuse, types: () => sent.map((r) => r.type) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the task handle", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  it("polls from offset to offset until the run ends, then stops", async () => {
    const engine = fakeEngine();
    const seen: AiProgress[] = [];
    const task = new AiTask((p) => seen.push(p), () => undefined, engine.send);
    const started = task.start({ id: "d", revision: 3, text: "t", instruction: "i" });
    engine.answer("task-1");
    await started;
    expect(engine.sent[1]).toEqual({ type: "aiUpdate", id: "task-1", offset: 0 });
    engine.answer({ state: "running", delta: "Hel", offset: 3, error: null });
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(engine.sent[2]).toEqual({ type: "aiUpdate", id: "task-1", offset: 3 });
    engine.answer({ state: "done", delta: "lo", offset: 5, error: null });
    await vi.advanceTimersByTimeAsync(POLL_MS * 5);
    expect(seen.map((p) => [p.state, p.text])).toEqual([["running", "Hel"], ["done", "Hello"]]);
    expect(engine.types()).toEqual(["startAi", "aiUpdate", "aiUpdate"]);
  });

  it("releases a task whose start answers after the handle was let go, and never polls it", async () => {
    const engine = fakeEngine();
    const task = new AiTask(() => undefined, () => undefined, engine.send);
    const started = task.start({ id: "d", revision: 1, text: "t", instruction: "i" });
    task.dispose();
    engine.answer("late");
    await started;
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(engine.sent.slice(1)).toEqual([{ type: "releaseAi", id: "late" }]);
  });

  it("stops polling at a failed poll and reports it", async () => {
    const engine = fakeEngine();
    const failed = vi.fn();
    const task = new AiTask(() => undefined, failed, engine.send);
    const started = task.start({ id: "d", revision: 1, text: "t", instruction: "i" });
    engine.answer("t1");
    await started;
    engine.refuse({ code: "Io", message: "gone" });
    await settle();
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(failed).toHaveBeenCalledWith({ code: "Io", message: "gone" });
    expect(engine.types()).toEqual(["startAi", "aiUpdate"]);
  });

  it("sends nothing on a cancel before the engine named the task, and drops answers once let go", async () => {
    const engine = fakeEngine();
    const changed = vi.fn();
    const task = new AiTask(changed, () => undefined, engine.send);
    const started = task.start({ id: "d", revision: 1, text: "t", instruction: "i" });
    await task.cancel();
    expect(engine.types()).toEqual(["startAi"]);
    engine.answer("t2");
    await started;
    void task.cancel();
    expect(engine.sent.at(-1)).toEqual({ type: "cancelAi", id: "t2" });
    task.dispose();
    // The poll sent before the dispose answers late: nothing is reported.
    engine.answer({ state: "running", delta: "x", offset: 1, error: null });
    await settle();
    expect(changed).not.toHaveBeenCalled();
    expect(engine.types()).toEqual(["startAi", "aiUpdate", "cancelAi", "releaseAi"]);
  });
});

describe("a run asked for while settings are being saved", () => {
  it("starts once the save is answered, so it goes where the writer just pointed it", async () => {
    const engine = fakeEngine();
    const store = new AiSettingsStore(engine.send);
    const saved = store.update({ customBaseUrl: "http://127.0.0.1:1/v1" });
    const task = new AiTask(() => undefined, () => undefined, engine.send, store);
    const started = task.start({ id: "d", revision: 1, text: "t", instruction: "i" });
    await Promise.resolve();
    // The store reads the settings first, then saves; the run waits behind both.
    expect(engine.types()).toEqual(["aiSettings"]);
    engine.answer({});
    await vi.waitFor(() => expect(engine.types()).toEqual(["aiSettings", "configureAi"]));
    engine.answer({});
    await saved;
    await vi.waitFor(() => expect(engine.types()).toEqual(["aiSettings", "configureAi", "startAi"]));
    engine.answer("run");
    await started;
    task.dispose();
  });

  it("starts at once when nothing is being saved", () => {
    const engine = fakeEngine();
    const task = new AiTask(() => undefined, () => undefined, engine.send, new AiSettingsStore(engine.send));
    void task.start({ id: "d", revision: 1, text: "t", instruction: "i" });
    expect(engine.types()).toEqual(["startAi"]);
    task.dispose();
  });
});
