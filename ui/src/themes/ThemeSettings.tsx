/**
 * The controls a writer chooses a theme with, and the three actions for writers who
 * make themes: the card grid (also compact, for quick settings), following the
 * system's light or dark appearance with a theme for each, opening the themes
 * folder, duplicating the theme on screen and reloading the themes. Every choice
 * goes out as a settings patch; the workspace store applies what the settings then
 * say. The spacing slider is the settings' `SpacingRow`.
 */
import { useId } from "react";
import { readsRightToLeft, rovingStep } from "../services/roving";
import { t } from "../i18n/translate";
import { request } from "../services/bridge";
import { messageText } from "../services/errors";
import { AUTO, builtinTheme, builtinThemes, palette, resolveTheme, useSystemDark, type ThemeChoice } from "./themes";
import type { UserTheme } from "./userThemes";
import "./themeSettings.css";

/** A change the controls send: every one marks the theme as the writer's own choice. */
export type ThemePatch = Partial<ThemeChoice> & { themeChosen: true };

interface Offered {
  id: string;
  name: string;
  problem: string | null;
}

/** The built-in themes in their order, then the user themes in the list's order. */
export function offeredThemes(themes: readonly UserTheme[]): Offered[] {
  return [
    ...builtinThemes.map((theme) => ({ id: theme.id, name: t(theme.labelKey), problem: null })),
    ...themes.map((theme) => ({ id: theme.id, name: theme.name, problem: theme.problem ? messageText(theme.problem) : null })),
  ];
}

/** A small picture of a theme, painted by that theme's own tokens. */
export function Swatch({ id }: { id: string }) {
  return (
    <span className="theme-swatch" data-theme={id} aria-hidden="true">
      <span className="theme-swatch-page">
        <span />
        <span />
        <span />
      </span>
    </span>
  );
}

export interface ThemeGridProps {
  settings: ThemeChoice;
  themes: readonly UserTheme[];
  onChange: (patch: ThemePatch) => void;
  compact?: boolean;
}

/**
 * The row of theme cards, a radio group: a click chooses that theme (and stops
 * following the system); from the keyboard the group is one Tab stop, the card in
 * use, and the arrow keys move to the next card and choose it.
 */
export function ThemeGrid({ settings, themes, onChange, compact = false }: ThemeGridProps) {
  const following = settings.theme === AUTO;
  const active = resolveTheme(settings, useSystemDark());
  const offered = offeredThemes(themes);
  const stop = Math.max(0, offered.findIndex((theme) => theme.id === active));
  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const cards = [...event.currentTarget.querySelectorAll<HTMLButtonElement>(".theme-card")];
    const at = cards.indexOf(document.activeElement as HTMLButtonElement);
    const rtl = readsRightToLeft(event.currentTarget);
    // Cards wrap into rows, so both arrow pairs step through them in reading order.
    const next =
      rovingStep(event.key, at, cards.length, { orientation: "horizontal", rtl, wrap: true }) ??
      rovingStep(event.key, at, cards.length, { orientation: "vertical", wrap: true });
    if (next === null || event.key === "Home" || event.key === "End") return;
    event.preventDefault();
    cards[next]!.focus();
    onChange({ theme: offered[next]!.id, themeChosen: true });
  };
  return (
    <div className="theme-grid" role="radiogroup" aria-label={t("ui.theme")} data-compact={compact ? "" : undefined} onKeyDown={onKeyDown}>
      {offered.map((theme, index) => (
        <button
          key={theme.id}
          type="button"
          role="radio"
          tabIndex={index === stop ? 0 : -1}
          className={theme.id === active ? "theme-card current" : "theme-card"}
          data-theme-choice={theme.id}
          aria-checked={!following && settings.theme === theme.id}
          title={theme.problem ?? theme.name}
          onClick={() => onChange({ theme: theme.id, themeChosen: true })}
        >
          <Swatch id={theme.id} />
          {/* Named under its picture even where space is short: Night and Violet night look alike. */}
          <span className="theme-name">{theme.name}</span>
          {!compact && theme.problem && <small className="theme-problem">{theme.problem}</small>}
        </button>
      ))}
    </div>
  );
}

function ThemeSelect({ label, value, themes, onChange }: { label: string; value: string; themes: Offered[]; onChange: (id: string) => void }) {
  const id = useId();
  return (
    <label htmlFor={id}>
      {label}
      <select id={id} value={value} onChange={(event) => onChange(event.target.value)}>
        {themes.map((theme) => (
          <option key={theme.id} value={theme.id}>
            {theme.name}
          </option>
        ))}
      </select>
    </label>
  );
}

export interface ThemeSettingsProps {
  settings: ThemeChoice;
  themes: readonly UserTheme[];
  onChange: (patch: ThemePatch) => void;
}

/** The grid, the follow-the-system box and, while following, the light and dark choices. */
export function ThemeSettings({ settings, themes, onChange }: ThemeSettingsProps) {
  const following = settings.theme === AUTO;
  const offered = offeredThemes(themes);
  return (
    <div className="theme-settings">
      <ThemeGrid settings={settings} themes={themes} onChange={onChange} />
      <label className="theme-follow">
        <input
          type="checkbox"
          checked={following}
          onChange={(event) => onChange({ theme: event.target.checked ? AUTO : settings.themeLight, themeChosen: true })}
        />
        {t("ui.themeFollowSystem")}
      </label>
      {following && (
        <div className="theme-pair">
          <ThemeSelect label={t("ui.themeWhenLight")} value={settings.themeLight} themes={offered} onChange={(themeLight) => onChange({ themeLight, themeChosen: true })} />
          <ThemeSelect label={t("ui.themeWhenDark")} value={settings.themeDark} themes={offered} onChange={(themeDark) => onChange({ themeDark, themeChosen: true })} />
        </div>
      )}
    </div>
  );
}

export interface ThemeActionsProps {
  settings: ThemeChoice;
  /** Loads the themes again (after the folder was opened, a duplicate made, or when asked). */
  onReload: () => void | Promise<void>;
  onError: (error: unknown) => void;
}

/** The name a duplicate of the theme in force is given. */
export function duplicateName(settings: ThemeChoice): string {
  const active = resolveTheme(settings);
  const builtin = builtinTheme(active);
  return t("ui.themeCopyName", { name: builtin ? t(builtin.labelKey) : active });
}

/** Open the themes folder, duplicate the theme on screen, reload the themes. */
export function ThemeActions({ settings, onReload, onError }: ThemeActionsProps) {
  const act = (work: () => Promise<unknown>) => () =>
    void work().then(
      () => onReload(),
      (error) => onError(error),
    );
  return (
    <div className="theme-actions">
      <button type="button" onClick={act(() => request({ type: "revealThemes" }))}>
        {t("ui.themeFolder")}
      </button>
      <button type="button" onClick={act(() => request({ type: "duplicateTheme", name: duplicateName(settings), tokens: palette() }))}>
        {t("ui.themeDuplicate")}
      </button>
      <button type="button" onClick={() => void Promise.resolve(onReload()).catch(onError)}>
        {t("ui.themeReload")}
      </button>
    </div>
  );
}
