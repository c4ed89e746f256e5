/**
 * The engine's conversion tool (build/tests/kavelu-conversion) for the front
 * end's agreement tests and benchmarks: request objects in, one reply each, in
 * order, from one running tool.
 */
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";

export const CONVERSION_TOOL = join(__dirname, "../../build/tests/kavelu-conversion");

/** Sends every request to one run of the tool and gives its replies in order. */
export function askConversionTool(requests: readonly object[]): Promise<Record<string, unknown>[]> {
  if (!existsSync(CONVERSION_TOOL)) return Promise.reject(new Error(`${CONVERSION_TOOL} is missing: build the engine first (scripts/build)`));
  return new Promise((done, fail) => {
    const tool = spawn(CONVERSION_TOOL, [], { stdio: ["pipe", "pipe", "inherit"] });
    const replies: Record<string, unknown>[] = [];
    let pending = "";
    tool.stdout.setEncoding("utf8");
    tool.stdout.on("data", (chunk: string) => {
      pending += chunk;
      let newline: number;
      while ((newline = pending.indexOf("\n")) >= 0) {
        replies.push(JSON.parse(pending.slice(0, newline)) as Record<string, unknown>);
        pending = pending.slice(newline + 1);
      }
    });
    tool.once("error", fail);
    tool.once("close", (code) => {
      if (code !== 0) fail(new Error(`the conversion tool ended with ${code}`));
      else if (replies.length !== requests.length) fail(new Error(`${replies.length} replies to ${requests.length} requests`));
      else done(replies);
    });
    tool.stdin.end(requests.map((request) => JSON.stringify(request)).join("\n") + "\n");
  });
}
