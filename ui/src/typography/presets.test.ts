import { describe, expect, it } from "vitest";
import fixture from "../../../tests/fixtures/typography/fonts.json";
import { activePreset, presetSettings, stepNear, typePresets } from "./presets";
import { spacingStep, spacingSteps, spacingVariables } from "./spacing";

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
  it("writes the variables the exported page writes", () => {
    for (const [step, variables] of Object.entries(fixture.spacing)) expect(spacingVariables(Number(step)), step).toEqual(variables);
    expect(spacingSteps).toHaveLength(9);
    expect(spacingStep(-1)).toBe(spacingStep(2));
    expect(spacingStep(1.5)).toBe(spacingStep(2));
  });
});
