import { describe, expect, it } from "vitest";
import { middleEllipsis, width } from "../i18n/columns";
import { dropIndex, tabLabels } from "./tabLabels";

const cjk = "一二三四五六七八九十百千万亿兆";

describe("middleEllipsis", () => {
  it.each([
    ["notes.md", "notes.md"],
    ["abcdefghijklmnopqrst", "abcdefghijklmnopqrst"],
    ["abcdefghijklmnopqrstuvwxyz.md", "abcdefgh…stuvwxyz.md"],
    ["2024-05-17 meeting notes final.md", "2024-05-…es final.md"],
    [`${cjk}.md`, "一二三四…千万亿兆.md"],
  ])("%s", (name, label) => {
    expect(middleEllipsis(name, 20)).toBe(label);
    expect(width(middleEllipsis(name, 20))).toBeLessThanOrEqual(20);
  });

  it("counts ideographs two columns wide", () => {
    expect(width(`${cjk}.md`)).toBe(33);
    expect(width(middleEllipsis(`${cjk}.md`, 20))).toBe(20);
  });
});

describe("tabLabels", () => {
  it("adds the folder only where titles are shared and a folder exists", () => {
    const labels = tabLabels([
      { title: "readme.md", path: "/work/docs/readme.md" },
      { title: "readme.md", path: "C:\\work\\site\\readme.md" },
      { title: "readme.md", path: null },
      { title: "notes.md", path: "/notes.md" },
    ]);
    expect(labels).toEqual(["docs/readme.md", "site/readme.md", "readme.md", "notes.md"]);
  });

  it("shortens nothing with an unlimited budget", () => {
    expect(tabLabels([{ title: "abcdefghijklmnopqrstuvwxyz.md" }], Infinity)).toEqual(["abcdefghijklmnopqrstuvwxyz.md"]);
  });
});

describe("dropIndex", () => {
  const middles = [50, 150, 250, 350];
  it.each([
    ["stays in place", 1, 150, 1],
    ["passes the next tab once its middle is reached", 1, 249, 2],
    ["not before the next tab's middle", 1, 240, 1],
    ["moves to the front", 2, 40, 0],
    ["moves to the end", 0, 400, 3],
  ])("%s", (_name, from, dragged, place) => {
    expect(dropIndex(middles, from, dragged)).toBe(place);
  });
});
