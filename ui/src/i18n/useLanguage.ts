import { useEffect, useRef, useSyncExternalStore } from "react";
import { changeLanguage, currentLanguage, onLanguageChanged } from "./catalog";

/**
 * Keeps the window's language in force: once the window is ready and on
 * every change of the preference (and of the system's list, for "auto").
 * The caller re-renders whenever the language or a catalog changes.
 */
export function useLanguage(preference: string | undefined, report: (error: unknown) => void, ready: boolean): string {
  const latestReport = useRef(report);
  latestReport.current = report;
  const wanted = preference ?? "auto";
  useEffect(() => {
    if (!ready) return;
    const apply = () => changeLanguage(wanted).catch((error) => latestReport.current(error));
    void apply();
    window.addEventListener("languagechange", apply);
    return () => window.removeEventListener("languagechange", apply);
  }, [wanted, ready]);
  return useSyncExternalStore(onLanguageChanged, languageSnapshot, languageSnapshot);
}

/**
 * A value that changes whenever any interface text may read differently (the
 * language in force, a catalog added): a dependency for anything that keeps
 * words it wrote, so they follow a switch of language at once.
 */
export function useLanguageVersion(): string {
  return useSyncExternalStore(onLanguageChanged, languageSnapshot, languageSnapshot);
}

// A snapshot that changes with the language and with every catalog added.
let version = 0;
onLanguageChanged(() => {
  version++;
});
function languageSnapshot(): string {
  return `${currentLanguage()}#${version}`;
}
