import { describe, expect, it } from "vitest";
import fixture from "../../../tests/fixtures/typography/fonts.json";
import { activePreset, presetSettings, stepNear, typePresets } from "./presets";
import { defaultSpacing, spacingSteps } from "./spacing";

describe("type presets", () => {
  it("finds the nearest step by leading, ties keeping the earlier", () => {
    expect(stepNear(1.15)).toBe(4);
    expect(stepNear(1)).toBe(2);
    expect(stepNear(0.1)).toBe(0);
    expect(stepNear(10)).toBe(8);
    expect(typePresets.find((p) => p.id === "dyslexia")?.spacing).toBe(4);
  });

  it("sets face and spacing together and recognises them after", () => {
    expect(presetSettings("dyslexia")).toEqual({ writingFont: "atkinson", spacing: 4, spacingChosen: true });
    expect(activePreset({ writingFont: "atkinson", spacing: 4 })?.id).toBe("dyslexia");
    expect(activePreset({ writingFont: "atkinson", spacing: 3 })).toBeUndefined();
    expect(activePreset({ writingFont: "noto-serif", spacing: 2 })?.id).toBe("serif");
  });
});

describe("spacing steps", () => {
  it("hold the values the exported page writes for each step", () => {
    const fields: Record<string, keyof (typeof spacingSteps)[number]> = {
      "--prose-leading": "leading", "--prose-gap": "gap", "--prose-heading-scale": "headingScale",
      "--prose-item-gap": "itemGap", "--prose-cell-leading": "cellLeading", "--prose-cell-pad": "cellPad",
    };
    for (const [step, variables] of Object.entries(fixture.spacing)) {
      // Past the table the exported page takes the default step.
      const shown = spacingSteps[Number(step)] ?? spacingSteps[defaultSpacing]!;
      expect(Object.keys(variables), step).toEqual(Object.keys(fields));
      for (const [name, value] of Object.entries(variables)) expect(parseFloat(value), `${step} ${name}`).toBe(shown[fields[name]!]);
    }
    expect(spacingSteps).toHaveLength(9);
    expect(defaultSpacing).toBe(2);
  });
});
