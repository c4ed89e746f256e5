import { describe, expect, it } from "vitest";
import { createRoot } from "react-dom/client";
import { act } from "react";
import { App } from "./App";

describe("App", () => {
  it("renders the frame", async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement("div");
    await act(async () => createRoot(host).render(<App />));
    expect(host.querySelector("[data-testid=shell]")?.textContent).toBe("Kavelu");
  });
});
