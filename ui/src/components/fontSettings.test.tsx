import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { FontSettings } from "./FontSettings";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("FontSettings", () => {
  it("lists the faces in order, marks the active preset and sets a preset's face and spacing", () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    const onChange = vi.fn();
    act(() => root.render(<FontSettings settings={{ interfaceFont: "system", writingFont: "atkinson", codeFont: "nope", spacing: 4 }} onChange={onChange} />));
    const selects = [...host.querySelectorAll("select")];
    expect(selects.map((s) => [...s.options].map((o) => o.value))).toEqual([
      ["system", "noto-sans", "inter"],
      ["system", "noto-sans", "inter", "noto-serif", "mono", "atkinson", "pretendard"],
      ["system", "jetbrains-mono"],
    ]);
    expect(selects[2].value).toBe("system");
    const pressed = [...host.querySelectorAll("button[aria-pressed=true]")];
    expect(pressed).toHaveLength(1);
    const serif = host.querySelectorAll<HTMLButtonElement>(".type-presets button")[0];
    act(() => serif.click());
    expect(onChange).toHaveBeenCalledWith({ writingFont: "noto-serif", spacing: 2, spacingChosen: true });
    expect(host.querySelectorAll(".font-licences details")).toHaveLength(6);
    act(() => root.unmount());
  });
});
