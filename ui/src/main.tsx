/**
 * The page entry of every window: names the platform for the style sheets, starts
 * the freeze watch and the guards against the web view's own keys and mouse
 * history buttons, shows a neutral placeholder (no prose, so nothing appears in the
 * wrong language) and, once the engine has answered `ready`, the application root.
 */
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./shell/App";
import { platformName, request, windowLabel } from "./services/bridge";
import { installBrowserKeyGuard, installMouseHistoryGuard } from "./services/browserKeys";
import { noteReady } from "./services/readyFacts";
import { watchFreezes } from "./services/freeze";
import { installCaretRedraw } from "./services/caret";
import { logShotErrors } from "./screenshot/log";

const OverlayLabel = /^shot-(\d+)$/;
const BrandMarkSize = 44;

function Placeholder() {
  return (
    <div className="app-shell" aria-busy="true" data-testid="placeholder">
      <main
        aria-label="Kavelu"
        style={{ display: "flex", alignItems: "center", justifyContent: "center", height: "100vh" }}
      >
        <svg width={BrandMarkSize} height={BrandMarkSize} viewBox="0 0 44 44" role="img" aria-label="Kavelu">
          <rect x="2" y="2" width="40" height="40" rx="10" fill="#1f1f1c" />
          <path d="M14 11v22M14 22l14-11M18 19l11 14" stroke="#f5f4f0" strokeWidth="4" fill="none" strokeLinecap="round" />
        </svg>
      </main>
    </div>
  );
}

function start(): void {
  document.documentElement.dataset.platform = platformName();
  watchFreezes();
  installBrowserKeyGuard();
  installMouseHistoryGuard();
  installCaretRedraw();
  const element = document.getElementById("root");
  if (!element) return;
  // Screenshot overlays mount their own page, which editor windows never load.
  const overlay = OverlayLabel.exec(windowLabel());
  if (overlay) {
    logShotErrors();
    void import("./screenshot/OverlayPage").then(
      (page) => page.mountOverlay(element, Number(overlay[1])),
      (failure: unknown) => console.error("kavelu: overlay", failure),
    );
    return;
  }
  const root = createRoot(element);
  root.render(
    <StrictMode>
      <Placeholder />
    </StrictMode>,
  );
  const showApp = () =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  request({ type: "ready" }).then((reply) => {
    noteReady(reply);
    showApp();
  }, (failure: unknown) => {
    console.error("kavelu: ready", failure);
    showApp();
  });
}

start();
