/**
 * The root component's hook: loads the chosen web fonts, then matches the
 * CJK faces, and tells the writing view when to measure its layout again.
 */
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { currentLanguage, onLanguageChanged } from "../i18n/catalog";
import { LocalizedError } from "../services/errors";
import { applyFontMetrics } from "./cjkMetrics";
import { loadTypography, typographyStyle, writingLanguageRules, type TypographySettings } from "./fonts";
import "./typography.css";

const LanguageRulesId = "kavelu-writing-faces";

function declareLanguageRules(): void {
  if (typeof document === "undefined" || document.getElementById(LanguageRulesId)) return;
  const style = document.createElement("style");
  style.id = LanguageRulesId;
  style.textContent = writingLanguageRules();
  document.head.append(style);
}

export interface TypographyState {
  /** The custom properties of the chosen faces, for the shell element. */
  style: Record<string, string>;
  /** True while a web font of the choice is loading. */
  loading: boolean;
  /** Changes whenever text may have been laid out anew: face ids, loading, matches. */
  metricsKey: string;
}

/**
 * Applies a settings record's face choices. A font that fails to load is
 * reported as `ui.fontFailed` through `report`; the stacks then fall
 * through to the system faces.
 */
export function useTypography(settings: TypographySettings, report: (error: LocalizedError) => void): TypographyState {
  const { interfaceFont, writingFont, codeFont } = settings;
  const [loading, setLoading] = useState(false);
  const [matches, setMatches] = useState(0);
  const language = useSyncExternalStore(onLanguageChanged, currentLanguage);
  useEffect(declareLanguageRules, []);

  useEffect(() => {
    let live = true;
    setLoading(true);
    loadTypography({ interfaceFont, writingFont, codeFont })
      .catch(() => {
        if (live) report(new LocalizedError("ui.fontFailed"));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
    // `report` is the caller's; a new function each render must not reload the fonts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [interfaceFont, writingFont, codeFont]);

  useEffect(() => {
    if (loading) return;
    let live = true;
    applyFontMetrics(writingFont, language ?? "en")
      .then((changed) => {
        if (changed && live) setMatches((count) => count + 1);
      })
      .catch(() => {
        // The faces are still named in the stacks; only their sizes go unmatched.
      });
    return () => {
      live = false;
    };
  }, [loading, writingFont, language]);

  const style = useMemo(() => typographyStyle({ interfaceFont, writingFont, codeFont }), [interfaceFont, writingFont, codeFont]);
  return { style, loading, metricsKey: [interfaceFont, writingFont, codeFont, String(loading), String(matches)].join(":") };
}
