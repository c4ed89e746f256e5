/**
 * The window's themes: the writer's own themes loaded into the store and the page,
 * and the theme in force kept on the window as the settings, the loaded themes and
 * the presence of an open document change, and as the system's appearance changes
 * while the settings follow it.
 */
import { request } from "../services/bridge";
import { applyTheme, resolveTheme, watchTheme, type ThemeChoice } from "../themes/themes";
import { applyUserThemes, ownThemes, type UserTheme } from "../themes/userThemes";
import { patch, quietlyUnavailable, report, workspace, type WorkspaceState } from "./workspaceState";

/**
 * Lists the user themes again and puts their sheet into the page. A failure is
 * reported and leaves the list and sheet that were there.
 */
export async function loadThemes(): Promise<void> {
  try {
    const listed = await request<UserTheme[]>({ type: "themes" });
    const themes = ownThemes(Array.isArray(listed) ? listed : []);
    patch({ userThemes: themes });
    applyUserThemes(themes);
  } catch (error) {
    if (quietlyUnavailable(error)) console.warn("kavelu: user themes are not available:", error);
    else report(error);
  }
}

/** What the theme on the window depends on. */
interface Applied {
  id: string;
  dark: boolean | undefined;
  immersive: boolean;
}

function inForce(state: WorkspaceState): Applied {
  const id = resolveTheme(state.settings);
  return {
    id,
    dark: state.userThemes.find((theme) => theme.id === id)?.dark,
    immersive: state.settings.immersive && state.sessions.length > 0,
  };
}

function choiceOf(state: WorkspaceState): ThemeChoice {
  const { theme, themeLight, themeDark } = state.settings;
  return { theme, themeLight, themeDark };
}

/**
 * Puts the theme in force on the window now and whenever what it depends on
 * changes; answers the function that stops.
 */
export function startThemes(): () => void {
  let applied: Applied | null = null;
  let choice = "";
  let stopWatching = () => {};
  const apply = (force = false) => {
    const next = inForce(workspace.get());
    if (!force && applied && applied.id === next.id && applied.dark === next.dark && applied.immersive === next.immersive) return;
    applied = next;
    applyTheme(next.id, next.dark, next.immersive);
  };
  const follow = () => {
    const current = choiceOf(workspace.get());
    const key = `${current.theme}\n${current.themeLight}\n${current.themeDark}`;
    if (key === choice) return;
    choice = key;
    stopWatching();
    stopWatching = watchTheme(current, () => apply());
  };
  const onChange = () => {
    follow();
    apply();
  };
  onChange();
  const unsubscribe = workspace.subscribe(onChange);
  return () => {
    unsubscribe();
    stopWatching();
  };
}
