/**
 * How quickly the frame answers the writer: opening the command palette or a
 * dialog in a window holding a 1 MiB document, and ranking 20,000 paths for
 * quick open. Each case runs a plain peer on the same input in the same run
 * and prints one line: "name: ours X, peer Y, ratio Z".
 */
import { createElement, type ReactElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { CommandPalette } from "../src/components/CommandPalette";
import { PathDialog } from "../src/components/PathDialog";
import { rankPaths } from "../src/commands/rankPaths";
import type { Command } from "../src/commands/command";

const MIB = 1 << 20;
const FRAME_MS = 16;
const KEYSTROKE_MS = 16;

function paths(count: number): string[] {
  const folders = ["docs", "notes", "src/components", "archive/2024", "drafts/毕业论文", "site/content/posts"];
  return Array.from({ length: count }, (_, i) => `/home/writer/${folders[i % folders.length]}/file-${i} chapter ${i % 97}.md`);
}

// A window with a 1 MiB document on screen: the text laid out as paragraphs in the document area.
function documentWindow(): HTMLElement {
  const area = document.createElement("div");
  area.className = "document-area";
  const paragraph = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. 写作需要安静的空间。 ".repeat(8);
  const count = Math.ceil(MIB / paragraph.length);
  for (let i = 0; i < count; i++) {
    const p = document.createElement("p");
    p.textContent = paragraph;
    area.append(p);
  }
  document.body.append(area);
  return area;
}

const commands: Command[] = Array.from({ length: 60 }, (_, i) => ({
  id: `command.${i}`,
  label: `Command number ${i}`,
  group: "view",
  accelerator: i % 3 ? undefined : "mod+shift+k",
  run: () => {},
}));

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function time(run: () => void, rounds: number): number {
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function mountOnce(element: ReactElement): () => void {
  return () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    flushSync(() => root.render(element));
    flushSync(() => root.unmount());
    host.remove();
  };
}

const lines: string[] = [];
function report(name: string, ours: number, peer: number, budget: number): void {
  const verdict = ours <= budget ? `within ${budget} ms` : `OVER ${budget} ms`;
  lines.push(`${name}: ours ${ours.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(ours / peer).toFixed(2)} (${verdict})`);
}

const workspaceFiles = paths(20_000);
documentWindow();

const palette = mountOnce(
  createElement(CommandPalette, {
    commands,
    rankFiles: async (query: string, limit: number, language: string) => ({
      paths: rankPaths(workspaceFiles, query, limit, language),
      total: workspaceFiles.length,
    }),
    recentFiles: workspaceFiles.slice(0, 10),
    workspace: "/home/writer",
    mode: "commands",
    onOpenFile: () => {},
    onClose: () => {},
  }),
);
const dialog = mountOnce(createElement(PathDialog, { title: "Open file", onSubmit: async () => {}, onCancel: () => {} }));
// The peer of an opening: the same kind of overlay drawn as bare markup, no component.
const bareOverlay = () => {
  const host = document.createElement("div");
  host.innerHTML = '<div class="dialog-scrim"><div class="dialog" role="dialog"><input><button>OK</button></div></div>';
  document.body.append(host);
  host.querySelector("input")!.focus();
  host.remove();
};
// The peer of ranking: a plain case-folded substring filter sorted by length.
const substringPeer = (query: string) =>
  workspaceFiles.filter((p) => p.toLowerCase().includes(query)).sort((a, b) => a.length - b.length).slice(0, 50);

// The figures, measured once in this run beside the benchmark table below.
for (let i = 0; i < 5; i++) palette(), dialog(), bareOverlay();
const bare = time(bareOverlay, 30);
report("open palette (1 MiB document)", time(palette, 30), bare, FRAME_MS);
report("open dialog (1 MiB document)", time(dialog, 30), bare, FRAME_MS);
rankPaths(workspaceFiles, "warm", 50, "en");
const peer = time(() => substringPeer("chapter 12"), 30);
report("rankPaths 20,000 paths, query chap12", time(() => rankPaths(workspaceFiles, "chap12", 50, "en"), 30), peer, KEYSTROKE_MS);
report("rankPaths 20,000 paths, query 毕业", time(() => rankPaths(workspaceFiles, "毕业", 50, "zh-CN"), 30), peer, KEYSTROKE_MS);
console.log(["", ...lines].join("\n"));

describe("shell", () => {
  bench("palette opens in a window with a 1 MiB document", palette);
  bench("path dialog opens in a window with a 1 MiB document", dialog);
  bench("rankPaths over 20,000 paths", () => void rankPaths(workspaceFiles, "chap12", 50, "en"));
  bench("peer: substring filter over 20,000 paths", () => void substringPeer("chapter 12"));
});
