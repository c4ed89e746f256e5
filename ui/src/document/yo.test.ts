import { describe, expect, it } from "vitest";
import { applyYo, yoChanges, yoDirection, yoWords } from "./yo";

const restored = (text: string) => applyYo(text, yoChanges(text, true));
const removed = (text: string) => applyYo(text, yoChanges(text, false));

describe("yoChanges", () => {
  it("restores and removes ё word by word, capitals kept", () => {
    const cases: [string, boolean, string][] = [
      ["еще", true, "ещё"],
      ["ЕЩЕ", true, "ЕЩЁ"],
      ["Еще раз", true, "Ещё раз"],
      ["ещё", false, "еще"],
      ["ЕЁ", false, "ЕЕ"],
      ["все небо осел", true, "все небо осел"],
      ["все-таки", true, "всё-таки"],
      ["ВСЁ-ТАКИ", false, "ВСЕ-ТАКИ"],
      ["черно-белый желтый", true, "черно-белый жёлтый"],
      ["чёрно-жёлтый", false, "чёрно-желтый"],
      ["Самолет летит, ребенок спит.", true, "Самолёт летит, ребёнок спит."],
    ];
    for (const [text, restore, wanted] of cases) expect(applyYo(text, yoChanges(text, restore)), text).toBe(wanted);
  });

  it("gives one change per letter, in UTF-16 offsets", () => {
    expect(yoChanges("еще", true)).toEqual([{ at: 2, char: "ё" }]);
    expect(yoChanges("😀 еще", true)).toEqual([{ at: 5, char: "ё" }]);
    expect(yoChanges("все небо осел", true)).toEqual([]);
    expect(yoChanges("все-таки", true)).toEqual([{ at: 2, char: "ё" }]);
  });

  it("turns all 454 listed words with е to ё and back, in capitals too", () => {
    expect(yoWords).toHaveLength(454);
    expect(yoWords).toContain("всё-таки");
    for (const word of yoWords) expect(word, word).toBe(word.toLowerCase());
    // No word's form with е is another word, or restoring would guess.
    const plainWords = yoWords.map((word) => word.replaceAll("ё", "е"));
    expect(new Set(plainWords).size).toBe(454);
    const plain = plainWords.join(" ");
    expect(restored(plain)).toBe(yoWords.join(" "));
    expect(removed(yoWords.join(" "))).toBe(plain);
    expect(restored(plain.toUpperCase())).toBe(yoWords.join(" ").toUpperCase());
  });
});

describe("yoDirection", () => {
  it("restores first, then removes, else nothing", () => {
    expect(yoDirection("еще и ещё")).toBe("restore");
    expect(yoDirection("ещё и всё-таки")).toBe("remove");
    expect(yoDirection("все небо осел, plain text")).toBeNull();
  });
});
