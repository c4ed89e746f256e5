import { describe, expect, it, vi } from "vitest";
import { addressBudget, shortenAddress, followLink, linkTarget, relativeReference, resolveRelative, sourceLinkAt } from "./links";

describe("linkTarget", () => {
  it.each([
    ["web address", "https://example.org/a", "/d/doc.md", { kind: "external", url: "https://example.org/a" }],
    ["mailto in capitals", "MAILTO:a@b.c", "/d/doc.md", { kind: "external", url: "MAILTO:a@b.c" }],
    ["another scheme", "ftp://x/y.md", "/d/doc.md", null],
    ["picture", "img/a.png", "/d/doc.md", null],
    ["pdf", "a.pdf", "/d/doc.md", null],
    ["lone hash", "#", "/d/doc.md", null],
    ["heading", "#Two%20words", "/d/doc.md", { kind: "anchor", anchor: "Two words" }],
    ["absolute path", "/etc/a.md", "/d/doc.md", null],
    ["drive path is absolute, not a scheme", "C:\\notes\\a.md", "/d/doc.md", null],
    ["unsaved document", "b.md", null, { kind: "unsaved" }],
    ["blank", "   ", "/d/doc.md", null],
    [
      "subfolder, encoded space, anchor",
      "sub/My%20Notes.md#Part%20two",
      "/home/w/doc.md",
      { kind: "document", path: "/home/w/sub/My Notes.md", anchor: "Part two" },
    ],
    ["up one folder on Windows", "..\\up.markdown", "C:\\w\\docs\\doc.md", { kind: "document", path: "C:\\w\\up.markdown" }],
    ["text file", "./notes.TXT", "/w/doc.md", { kind: "document", path: "/w/notes.TXT" }],
  ])("%s", (_name, href, doc, expected) => {
    expect(linkTarget(href, doc)).toEqual(expected);
  });
});

describe("resolveRelative", () => {
  it.each([
    ["/a/b/doc.md", "../c/d.md", "/a/c/d.md"],
    ["/a/b/doc.md", "./x//y/./z.md", "/a/b/x/y/z.md"],
    ["/a/doc.md", "bad%zzname.md", "/a/bad%zzname.md"],
    ["C:\\a\\doc.md", "sub/x.md", "C:\\a\\sub\\x.md"],
    ["/a/doc.md", "x.md#y", "/a/x.md"],
  ])("%s + %s", (doc, ref, expected) => {
    expect(resolveRelative(doc, ref)).toBe(expected);
  });
});

describe("relativeReference", () => {
  it.each([
    ["sibling", "/w/doc.md", "/w/pic.png", "pic.png"],
    ["folder up", "/w/a/doc.md", "/w/b/pic one.png", "../b/pic%20one.png"],
    ["parentheses", "/w/doc.md", "/w/x (1).png", "x%20%281%29.png"],
    ["other drive", "C:\\w\\doc.md", "D:\\p\\a.png", "D:/p/a.png"],
    ["same drive, any case", "C:\\w\\doc.md", "c:\\w\\img\\a.png", "img/a.png"],
    ["unsaved document", null, "C:\\p\\a b.png", "C:/p/a%20b.png"],
  ])("%s", (_name, doc, file, expected) => {
    expect(relativeReference(doc, file)).toBe(expected);
  });
});

describe("sourceLinkAt", () => {
  const line = "see (https://x.org/a) and [t](<a b.md>) or [u]( c.md \"t\") <mailto:m@x.y>";
  it.each([
    ["the parenthesis before a bare address", line.indexOf("(https"), null],
    ["the address's first letter", line.indexOf("https"), "https://x.org/a"],
    ["just past the address", line.indexOf(")"), "https://x.org/a"],
    ["angle-bracketed destination", line.indexOf("[t]") + 1, "a b.md"],
    ["inline link with title", line.indexOf("[u]"), "c.md"],
    ["autolink", line.indexOf("<mailto") + 3, "mailto:m@x.y"],
    ["plain words", 1, null],
  ])("%s", (_name, column, expected) => {
    expect(sourceLinkAt(line, column)).toBe(expected);
  });
});

describe("followLink", () => {
  const actions = () => ({
    openDocument: vi.fn(), report: vi.fn(), reveal: vi.fn(() => false), openExternal: vi.fn(() => Promise.resolve()),
  });
  it("reports what cannot be followed and opens what can", () => {
    const a = actions();
    followLink("a.png", "/w/d.md", a);
    followLink("b.md", null, a);
    followLink("#missing", "/w/d.md", a);
    followLink("c.md#h", "/w/d.md", a);
    followLink("https://x.org", "/w/d.md", a);
    expect(a.report.mock.calls.map((c) => c[0].key)).toEqual(["ui.linkNotOpenable", "ui.linkNeedsSaving", "ui.anchorMissing"]);
    expect(a.openDocument).toHaveBeenCalledWith("/w/c.md", "h");
    expect(a.openExternal).toHaveBeenCalledWith("https://x.org");
  });
});

it("gives a budget of at least 12 characters", () => {
  expect(addressBudget(50)).toBe(12);
  expect(addressBudget(550, 10)).toBe(100);
  const long = "https://example.org/a/very/long/path/to/the-page.html";
  expect(shortenAddress(long, 1000)).toBe(long);
  const short = shortenAddress(long, 50);
  expect([...short].length).toBe(12);
  expect(short.endsWith(".html")).toBe(true);
});

it("marks the root while Ctrl is held, clears it on blur and when the watch stops", async () => {
  const { watchLinkModifier } = await import("./links");
  const root = document.createElement("div");
  const stop = watchLinkModifier(root, false);
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Control", ctrlKey: true }));
  expect(root.hasAttribute("data-follow-links")).toBe(true);
  window.dispatchEvent(new KeyboardEvent("keyup", { key: "Control", ctrlKey: false }));
  expect(root.hasAttribute("data-follow-links")).toBe(false);
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Control", ctrlKey: true }));
  window.dispatchEvent(new Event("blur"));
  expect(root.hasAttribute("data-follow-links")).toBe(false);
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Control", ctrlKey: true }));
  stop();
  expect(root.hasAttribute("data-follow-links")).toBe(false);
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "Control", ctrlKey: true }));
  expect(root.hasAttribute("data-follow-links")).toBe(false);
});
