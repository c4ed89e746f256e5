import { afterEach, describe, expect, it, vi } from "vitest";
import { base64Of, IMAGE_LIMIT, importImageFiles, pasteClipboardImage } from "./assets";

type Call = { command: string; args: Record<string, unknown> };

function desktop(answer: (call: Call) => unknown): Call[] {
  const calls: Call[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    const call = { command, args };
    calls.push(call);
    return answer(call);
  };
  (globalThis as { __KAVELU__?: unknown }).__KAVELU__ = { invoke };
  return calls;
}

afterEach(() => {
  delete (globalThis as { __KAVELU__?: unknown }).__KAVELU__;
  vi.restoreAllMocks();
});

describe("picture files", () => {
  it("sends a path when there is one, else the bytes, and goes on past a failure", async () => {
    const calls = desktop(({ args }) => {
      const input = (args.request as { input: { kind: string; name?: string } }).input;
      if (input.name === "bad.png") return Promise.reject({ code: "Localized", message: { key: "backend.imageFormats" } });
      return { src: `assets/${input.name ?? "from-path.png"}`, name: input.name ?? "from-path.png" };
    });
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff]);
    const result = await importImageFiles("doc", [
      { path: "/pictures/from-path.png" },
      { file: new File([png], "bad.png") },
      { file: new File([png], "pasted.png") },
      { file: new File([new Uint8Array(IMAGE_LIMIT + 1)], "huge.png") },
    ]);
    expect(result.assets.map((a) => a.name)).toEqual(["from-path.png", "pasted.png"]);
    expect(result.failures).toHaveLength(2);
    expect((result.failures[1] as { key: string }).key).toBe("ui.imageLimit");
    const inputs = calls.map((c) => (c.args.request as { input: unknown }).input);
    expect(inputs[0]).toEqual({ kind: "file", path: "/pictures/from-path.png" });
    expect(inputs[2]).toEqual({ kind: "bytes", name: "pasted.png", base64: "iVBORw0KGgr/" });
    expect(calls).toHaveLength(3);
  });

  it("writes standard Base64 across the pieces it builds", () => {
    const bytes = new Uint8Array(0x8000 * 2 + 1).map((_, i) => (i * 7) & 0xff);
    expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(base64Of(new Uint8Array())).toBe("");
  });
});

describe("clipboard picture", () => {
  it("asks the engine's command with the document id and passes its answer on", async () => {
    const calls = desktop(() => null);
    await expect(pasteClipboardImage("doc")).resolves.toBeNull();
    expect(calls).toEqual([{ command: "clipboard_image", args: { id: "doc" } }]);
  });
});
