import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ContextMenu, isMenuKey, spotAt, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { RenameField } from "../components/RenameField";
import { useDismiss } from "../components/dismiss";
import { ListChevron } from "../components/icons";
import { readsRightToLeft, rovingStep } from "../services/roving";
import { rankPaths } from "../commands/rankPaths";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { revealLabel } from "../services/bridge";
import type { DocumentSession } from "../stores/workspace";
import { dropIndex, tabLabels } from "./tabLabels";

/** The page event that opens a tab's rename field; its detail is the tab key. */
export const RENAME_TAB_EVENT = "kavelu:rename-tab";
/** A drag begins once the pointer has moved this far sideways. */
const DRAG_START = 5;

export interface TabActions {
  select(key: string): void;
  close(key: string): void;
  closeMany(keys: string[], keep: string): void;
  create(): void;
  reorder(from: string, to: string): void;
  reopen(): void;
  save(key: string): void;
  saveAs(key: string): void;
  rename(key: string, name: string): Promise<void>;
  reveal(key: string): void;
}

export interface TabsProps {
  sessions: readonly DocumentSession[];
  activeKey: string | null;
  actions: TabActions;
}

/**
 * The tab strip: one tab per open document, then the add button; a list button while
 * crowded. The tab list holds the tabs alone: each tab's "×" is a pointer's shortcut
 * for what Delete, Ctrl+W and the tab's menu do from the keyboard.
 */
export function Tabs({ sessions, activeKey, actions }: TabsProps) {
  const strip = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ key: string; at: MenuSpot } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [listOpen, setListOpen] = useState(false);
  const [crowded, setCrowded] = useState(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const swallowClick = useRef(false);
  const labels = tabLabels(sessions.map((s) => ({ title: s.title, path: s.info.path })));

  useEffect(() => {
    const onRename = (event: Event) => {
      const key = (event as CustomEvent<string>).detail;
      if (sessions.some((s) => s.key === key)) setRenaming(key);
    };
    window.addEventListener(RENAME_TAB_EVENT, onRename);
    return () => window.removeEventListener(RENAME_TAB_EVENT, onRename);
  }, [sessions]);

  // Crowded: the content is wider than the box by more than a pixel.
  const labelKey = labels.join("\u0001");
  useLayoutEffect(() => {
    const element = strip.current;
    if (!element) return;
    const measure = () => setCrowded(element.scrollWidth - element.clientWidth > 1);
    measure();
    if (typeof ResizeObserver !== "function") return;
    const watcher = new ResizeObserver(measure);
    watcher.observe(element);
    return () => watcher.disconnect();
  }, [sessions.length, labelKey]);

  // The tab in front is brought whole into view, again once the list button that a crowded
  // strip gains has narrowed it: scrolled in before, the tab's end and its × stood under the "+".
  useLayoutEffect(() => {
    strip.current?.querySelector(`[data-tab="${CSS.escape(activeKey ?? "")}"]`)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeKey, crowded]);

  const startRename = (session: DocumentSession) => {
    if (session.info.path) setRenaming(session.key);
    else actions.saveAs(session.key);
  };

  const groups = (session: DocumentSession, index: number): MenuItem[][] => {
    const others = sessions.filter((s) => s.key !== session.key).map((s) => s.key);
    return [
      [
        { id: "save", label: t("ui.save"), disabled: !!session.info.path && !session.dirty, run: () => actions.save(session.key) },
        { id: "saveAs", label: t("ui.saveAs"), run: () => actions.saveAs(session.key) },
        { id: "rename", label: t("ui.rename"), run: () => startRename(session) },
      ],
      [
        { id: "close", label: t("ui.closeTab"), run: () => actions.close(session.key) },
        { id: "closeOthers", label: t("ui.closeOthers"), disabled: sessions.length < 2, run: () => actions.closeMany(others, session.key) },
        { id: "closeLeft", label: t("ui.closeBefore"), disabled: index === 0, run: () => actions.closeMany(sessions.slice(0, index).map((s) => s.key), session.key) },
        { id: "closeRight", label: t("ui.closeAfter"), disabled: index === sessions.length - 1, run: () => actions.closeMany(sessions.slice(index + 1).map((s) => s.key), session.key) },
      ],
      [
        { id: "reveal", label: t(revealLabel()), disabled: !session.info.path, run: () => actions.reveal(session.key) },
        { id: "reopen", label: t("ui.reopenTab"), run: () => actions.reopen() },
      ],
    ];
  };

  // The strip is one Tab stop, the tab in front; the arrows move along it, Delete closes the tab and the menu key opens its menu.
  const onKeyDown = (event: React.KeyboardEvent<HTMLButtonElement>, session: DocumentSession, index: number) => {
    if (event.key === "Delete" && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      actions.close(session.key);
      return;
    }
    if (isMenuKey(event)) {
      event.preventDefault();
      setMenu({ key: session.key, at: spotAt(event.currentTarget) });
      return;
    }
    const buttons = [...(strip.current?.querySelectorAll<HTMLButtonElement>(".tab-button") ?? [])];
    const next = rovingStep(event.key, index, buttons.length, { orientation: "horizontal", rtl: readsRightToLeft(strip.current) });
    if (next === null) return;
    event.preventDefault();
    buttons[next]?.focus();
  };

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>, session: DocumentSession) => {
    if (event.button !== 0 || renaming || (event.target as Element).closest(".tab-close")) return;
    const tab = event.currentTarget;
    const pressX = event.clientX;
    const startLeft = tab.offsetLeft;
    let dragging = false;
    const rtl = readsRightToLeft(tab);
    const move = (e: PointerEvent) => {
      const travel = e.clientX - pressX;
      if (!dragging) {
        if (Math.abs(travel) < DRAG_START) return;
        dragging = true;
        actions.select(session.key);
        setDragged(session.key);
      }
      tab.style.transform = `translateX(${travel - (tab.offsetLeft - startLeft)}px)`;
      const tabs = [...(strip.current?.querySelectorAll<HTMLElement>(".tab") ?? [])];
      const from = tabs.indexOf(tab);
      const box = tab.getBoundingClientRect();
      const middles = tabs.map((el) => {
        const b = el.getBoundingClientRect();
        const mid = (b.left + b.right) / 2;
        return rtl ? -mid : mid;
      });
      // Negated middles in a right-to-left strip keep the count in reading order.
      const draggedMiddle = rtl ? -(box.left + box.right) / 2 : (box.left + box.right) / 2;
      const index = dropIndex(middles, from, draggedMiddle);
      if (index !== from && tabs[index]) actions.reorder(session.key, tabs[index]!.dataset.tab!);
    };
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      tab.style.transform = "";
      if (dragging) {
        setDragged(null);
        swallowClick.current = true;
        setTimeout(() => (swallowClick.current = false), 0);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  const middlePress = useRef<string | null>(null);
  const menuSession = menu ? sessions.findIndex((s) => s.key === menu.key) : -1;

  const createOnBlank = (event: React.MouseEvent) => {
    if (event.target === event.currentTarget) actions.create();
  };
  return (
    <div className="tabs-wrap" onDoubleClick={createOnBlank}>
      <div
        ref={strip}
        className="tabs"
        role="tablist"
        aria-label={t("ui.openFiles")}
        data-dragging={dragged ? "" : undefined}
        onDoubleClick={createOnBlank}
      >
        {sessions.map((session, index) => {
          const active = session.key === activeKey;
          return (
            <div
              key={session.key}
              className="tab"
              data-tab={session.key}
              data-active={active ? "" : undefined}
              data-dragged={dragged === session.key ? "" : undefined}
              onPointerDown={(event) => onPointerDown(event, session)}
              onMouseDown={(event) => {
                if (event.button === 1) {
                  event.preventDefault();
                  middlePress.current = session.key;
                }
              }}
              onMouseUp={(event) => {
                if (event.button === 1) {
                  event.preventDefault();
                  if (middlePress.current === session.key) actions.close(session.key);
                  middlePress.current = null;
                }
              }}
              onAuxClick={(event) => event.button === 1 && event.preventDefault()}
              onContextMenu={(event) => {
                event.preventDefault();
                setMenu({ key: session.key, at: { x: event.clientX, y: event.clientY } });
              }}
            >
              {renaming === session.key ? (
                <RenameField
                  name={session.title}
                  rename={(name) => actions.rename(session.key, name)}
                  done={() => setRenaming(null)}
                />
              ) : (
                <button
                  type="button"
                  role="tab"
                  id={`tab-${session.key}`}
                  className="tab-button"
                  aria-selected={active}
                  aria-controls={active ? "document-panel" : undefined}
                  tabIndex={active ? 0 : -1}
                  title={session.info.path ?? session.info.recoveredFrom ?? session.title}
                  aria-keyshortcuts="Delete"
                  onClick={() => {
                    if (!swallowClick.current) actions.select(session.key);
                  }}
                  onDoubleClick={() => startRename(session)}
                  onKeyDown={(event) => onKeyDown(event, session, index)}
                >
                  <span className="tab-label">{labels[index]}</span>
                  {session.dirty && (
                    <span className="tab-dirty" role="img" aria-label={t("ui.unsaved")}>
                      ●
                    </span>
                  )}
                </button>
              )}
              <span
                className="tab-close"
                aria-hidden="true"
                title={t("ui.closeName", { name: session.title })}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => actions.close(session.key)}
              >
                ×
              </span>
            </div>
          );
        })}
      </div>
      <button type="button" className="tab-add" aria-label={t("ui.newTab")} title={t("ui.newTab")} onClick={() => actions.create()}>
        ＋
      </button>
      {crowded && (
        <div className="tab-list-anchor">
          <button
            type="button"
            className="tab-list-button"
            aria-label={t("ui.openFiles")}
            aria-expanded={listOpen}
            onClick={() => setListOpen((open) => !open)}
          >
            <ListChevron />
          </button>
          {listOpen && <TabList sessions={sessions} activeKey={activeKey} select={actions.select} close={() => setListOpen(false)} />}
        </div>
      )}
      {menu && menuSession >= 0 && (
        <ContextMenu at={menu.at} groups={groups(sessions[menuSession]!, menuSession)} close={() => setMenu(null)} />
      )}
    </div>
  );
}

interface TabListProps {
  sessions: readonly DocumentSession[];
  activeKey: string | null;
  select(key: string): void;
  close(): void;
}

/** The list of every open tab with a filter, shown while the strip is crowded. */
export function TabList({ sessions, activeKey, select, close }: TabListProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [filter, setFilter] = useState("");
  // Dismissed while its field held the keyboard, the list gives it back to its button.
  useDismiss(true, panel, () => {
    const held = !!panel.current?.contains(document.activeElement);
    const anchor = panel.current?.parentElement?.querySelector<HTMLElement>(".tab-list-button");
    close();
    if (held) anchor?.focus();
  });
  const labels = tabLabels(sessions.map((s) => ({ title: s.title, path: s.info.path })), Infinity);
  const language = currentLanguage();
  const byLabel = new Map(labels.map((label, i) => [label, sessions[i]!]));
  const shown = filter.trim()
    ? rankPaths(labels, filter, labels.length, language).map((label) => ({ label, session: byLabel.get(label)! }))
    : sessions.map((session, i) => ({ label: labels[i]!, session }));
  const choose = (key: string) => {
    select(key);
    close();
  };
  return (
    <div ref={panel} className="tab-list" role="dialog" aria-label={t("ui.openFiles")}>
      <input
        autoFocus
        placeholder={t("ui.openFiles")}
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && shown[0]) choose(shown[0].session.key);
        }}
      />
      <div role="listbox">
        {shown.map(({ label, session }) => (
          <div
            key={session.key}
            role="option"
            aria-selected={session.key === activeKey}
            title={session.info.path ?? session.title}
            onClick={() => choose(session.key)}
          >
            {label}
            {session.dirty && (
              <span className="tab-dirty" role="img" aria-label={t("ui.unsaved")}>
                ●
              </span>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
