import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { Command } from "../commands/command";
import { formatAccelerator } from "../commands/accelerator";
import { focusFirstRow, menuKey } from "../components/ContextMenu";
import { keyboardHolder, useDismiss } from "../components/dismiss";
import { useOverlayScrollbar } from "../components/scrollbar";
import { t } from "../i18n/translate";
import { onMac } from "../services/bridge";
import type { ViewMode } from "../services/settings";
import type { DocumentSession } from "../stores/workspace";
import { ON_SCREEN, PALETTE_ONLY } from "./commands";
import { Tabs, type TabActions } from "./Tabs";

export interface TopBarProps {
  commands: readonly Command[];
  sessions: readonly DocumentSession[];
  activeKey: string | null;
  mode: ViewMode;
  ready: boolean;
  sidebarOpen: boolean;
  tabActions: TabActions;
  /** Why the writing view refuses the document in front; empty when it does not. */
  unavailable: string;
  onToggleSidebar: () => void;
  onSwitchMode: (mode: ViewMode) => void;
  onUnavailable: () => void;
}

const MENU_GROUPS = ["document", "edit", "file", "view"] as const;
const MODES: { mode: ViewMode; label: string }[] = [
  { mode: "writing", label: "ui.writing" },
  { mode: "split", label: "ui.split" },
  { mode: "source", label: "ui.source" },
];

/** The top bar: rail switch, tabs, view switch and the "⋯" menu of further commands. */
export function TopBar(props: TopBarProps) {
  const { sessions, activeKey, mode, ready, unavailable } = props;
  const active = sessions.find((s) => s.key === activeKey);
  const plain = active?.info.kind === "text";
  const [menuOpen, setMenuOpen] = useState(false);
  const moreButton = useRef<HTMLButtonElement>(null);
  return (
    <header
      className="topbar"
      onDoubleClick={(event) => {
        if (event.target === event.currentTarget) props.tabActions.create();
      }}
    >
      <button
        type="button"
        className="sidebar-switch"
        aria-label={t("ui.sidebar")}
        title={t("ui.sidebar")}
        aria-pressed={props.sidebarOpen}
        onClick={props.onToggleSidebar}
      >
        ☰
      </button>
      <Tabs sessions={sessions} activeKey={activeKey} actions={props.tabActions} />
      {active && !plain && (
        <div className="view-switch" role="group" aria-label={t("ui.editorMode")}>
          {MODES.map(({ mode: choice, label }) => {
            const refused = !!unavailable && choice !== "source";
            return (
              <button
                key={choice}
                type="button"
                className="mode-switch"
                data-mode={choice}
                disabled={!ready}
                aria-pressed={mode === choice}
                data-unavailable={refused ? "" : undefined}
                title={refused ? unavailable : undefined}
                onClick={() => {
                  props.onSwitchMode(choice);
                  if (refused) props.onUnavailable();
                }}
              >
                {t(label)}
              </button>
            );
          })}
        </div>
      )}
      <div className="more-anchor">
        <button
          ref={moreButton}
          type="button"
          className="more-button"
          aria-label={t("ui.moreActions")}
          title={t("ui.moreActions")}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          // A press leaves the keyboard where it was, so the menu gives it back there.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => setMenuOpen((open) => !open)}
          onKeyDown={(event) => {
            // The menu button's own way in: the arrows open the menu as Enter does.
            if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
            event.preventDefault();
            setMenuOpen(true);
          }}
        >
          ⋯
        </button>
        {menuOpen && <MoreMenu commands={props.commands} button={moreButton} close={() => setMenuOpen(false)} />}
      </div>
    </header>
  );
}

interface MoreMenuProps {
  commands: readonly Command[];
  /** The menu's button, which takes the keyboard back when nothing else held it before the menu. */
  button: RefObject<HTMLButtonElement | null>;
  close: () => void;
}

/**
 * The "⋯" menu: one Tab stop, its rows reached with the arrow keys; Escape, Tab or a
 * chosen row give the keyboard back to what held it as the menu opened (its button,
 * opened from the keyboard; the text, opened by a press), before the row's command runs.
 */
function MoreMenu({ commands, button, close }: MoreMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [opener] = useState(keyboardHolder);
  const leave = () => {
    close();
    // A press elsewhere took the keyboard on its own; only a menu that still holds it hands it back.
    const now = document.activeElement;
    if (now && now !== document.body && !menu.current?.contains(now)) return;
    (opener?.isConnected ? opener : button.current)?.focus();
  };
  useDismiss(true, menu, leave);
  useOverlayScrollbar(menu);
  useLayoutEffect(() => focusFirstRow(menu.current), []);
  const mac = onMac();
  const groups = MENU_GROUPS.map((group) => commands.filter((c) => c.group === group && !ON_SCREEN.has(c.id) && !PALETTE_ONLY.has(c.id))).filter(
    (g) => g.length > 0,
  );
  return (
    <div
      ref={menu}
      className="more-menu"
      role="menu"
      aria-label={t("ui.moreActions")}
      onKeyDown={(event) => {
        if (menu.current) menuKey(event, menu.current, leave);
      }}
    >
      {groups.map((group, i) => (
        <div key={i} role="group">
          {i > 0 && <hr className="menu-rule" />}
          {group.map((command) => (
            <button
              key={command.id}
              type="button"
              role={command.active === undefined ? "menuitem" : "menuitemcheckbox"}
              aria-checked={command.active === undefined ? undefined : command.active}
              tabIndex={-1}
              className="menu-row"
              data-command={command.id}
              disabled={command.disabled}
              title={command.title}
              onClick={() => {
                leave();
                command.run();
              }}
            >
              <span>{command.label}</span>
              {command.accelerator && <kbd>{formatAccelerator(command.accelerator, mac)}</kbd>}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
