import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageRoot, removeRoot } from "../../test/mount";
import { currentLanguage } from "../i18n/catalog";
import { CommandPalette, type FileMatches } from "./CommandPalette";

vi.mock("../services/bridge", () => ({ onMac: () => false }));
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => ({ host, root } = pageRoot()));
afterEach(() => removeRoot(host, root));

// The engine's side: each query asked, answered when the test says.
function engine() {
  const asked: { query: string; limit: number; language: string; answer: (matches: FileMatches) => Promise<void> }[] = [];
  const rankFiles = (query: string, limit: number, language: string) =>
    new Promise<FileMatches>((resolve) => {
      asked.push({ query, limit, language, answer: (matches) => act(async () => resolve(matches)) });
    });
  return { asked, rankFiles };
}

async function type(text: string) {
  const input = host.querySelector<HTMLInputElement>(".palette-input")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const enter = () =>
  act(async () => void host.querySelector(".palette-input")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
const fileRows = () => [...host.querySelectorAll<HTMLElement>(".palette-file")].map((row) => row.title);

describe("quick open", () => {
  const longest = "/w/part-7/text/a/deeply/nested/folder/of/the/workspace/3935-project-group-policy.md";

  it("lists what the engine ranks over the whole workspace, and Enter before its answer opens the answer's first row", async () => {
    const { asked, rankFiles } = engine();
    const onOpenFile = vi.fn();
    await act(async () =>
      root.render(
        <CommandPalette commands={[]} rankFiles={rankFiles} recentFiles={["/r/diary.md"]} workspace="/w" mode="files" onOpenFile={onOpenFile} onClose={() => {}} />,
      ),
    );
    // Opening asks at once, so the engine has the workspace's list ready for the first key.
    expect(asked.map((a) => a.query)).toEqual([""]);
    await asked[0]!.answer({ paths: ["/w/a.md"], total: 50001 });
    expect(fileRows()).toEqual(["/r/diary.md"]);

    await type("3935-project");
    expect(asked.at(-1)).toMatchObject({ query: "3935-project", limit: 50, language: currentLanguage() });
    expect(fileRows()).toEqual([]);
    expect(host.querySelector(".palette-empty")).toBeNull();
    await enter();
    expect(onOpenFile).not.toHaveBeenCalled();
    await asked.at(-1)!.answer({ paths: [longest], total: 50001 });
    expect(onOpenFile).toHaveBeenCalledWith(longest);
  });

  it("shows only the answer to the last query, and the recent files of a workspace without documents", async () => {
    const { asked, rankFiles } = engine();
    await act(async () =>
      root.render(
        <CommandPalette commands={[]} rankFiles={rankFiles} recentFiles={["/r/diary.md", "/r/plan.md"]} workspace="/w" mode="files" onOpenFile={() => {}} onClose={() => {}} />,
      ),
    );
    await type("pl");
    await type("pla");
    const [first, , third] = asked;
    await third!.answer({ paths: ["/w/plan.md"], total: 2 });
    await asked[1]!.answer({ paths: ["/w/apple.md", "/w/plan.md"], total: 2 });
    expect(fileRows()).toEqual(["/w/plan.md"]);
    await first!.answer({ paths: [], total: 0 });
    expect(fileRows()).toEqual(["/w/plan.md"]);

    await type("dia");
    await asked.at(-1)!.answer({ paths: [], total: 0 });
    expect(fileRows()).toEqual(["/r/diary.md"]);
  });

  it("asks again when the workspace's files change, as when its index is done", async () => {
    const { asked, rankFiles } = engine();
    const palette = (filesVersion: number) => (
      <CommandPalette commands={[]} rankFiles={rankFiles} filesVersion={filesVersion} recentFiles={[]} workspace="/w" mode="files" onOpenFile={() => {}} onClose={() => {}} />
    );
    await act(async () => root.render(palette(1)));
    await type("3935");
    await asked.at(-1)!.answer({ paths: [], total: 20000 });
    expect(host.querySelector(".palette-empty")).not.toBeNull();
    await act(async () => root.render(palette(2)));
    expect(asked.at(-1)!.query).toBe("3935");
    await asked.at(-1)!.answer({ paths: [longest], total: 50001 });
    expect(fileRows()).toEqual([longest]);
  });

  it("opened on commands, asks for the workspace's list at once, before a query falls through to the files", async () => {
    const { asked, rankFiles } = engine();
    const sidebar = { id: "view.sidebar", label: "Toggle sidebar", group: "view" as const, run: () => {} };
    await act(async () =>
      root.render(<CommandPalette commands={[sidebar]} rankFiles={rankFiles} recentFiles={[]} workspace="/w" mode="commands" onOpenFile={() => {}} onClose={() => {}} />),
    );
    expect(asked.map((a) => a.query)).toEqual([""]);
    await type("side");
    expect(asked.map((a) => a.query)).toEqual([""]);
    await type("3935");
    expect(asked.map((a) => a.query)).toEqual(["", "3935"]);
  });
});
