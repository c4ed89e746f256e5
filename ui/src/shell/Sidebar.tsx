import { useRef, useState } from "react";
import { ContextMenu, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { BrandMark, DocumentIcon, FolderIcon } from "../components/icons";
import { readsRightToLeft, rovingStep } from "../services/roving";
import { useOverlayScrollbar } from "../components/scrollbar";
import { t } from "../i18n/translate";
import { revealLabel } from "../services/bridge";
import type { DocumentSession } from "../session/documentSession";
import { fileName } from "../services/paths";
import type { Recent, SidebarPanel } from "../stores/workspace";
import { FilesPanel } from "../tree/FilesPanel";
import { OutlinePanel } from "../tree/OutlinePanel";
import { HistoryPanel } from "../workspace/HistoryPanel";
import { SearchPanel } from "../workspace/SearchPanel";

/** The rail's width as shipped, and its range. */
export const SIDEBAR_WIDTH = { initial: 260, min: 180, max: 520 } as const;
const KEY_STEP = 10;
/** The id of the element that shows the panel in front. */
const SIDEBAR_PANEL = "sidebar-panel";
const RECENT_ROWS = 8;

/** The panels the rail offers now; the others arrive with their subsystems. */
const PANELS: { id: SidebarPanel; label: string }[] = [
  { id: "files", label: "ui.files" },
  { id: "search", label: "ui.search" },
  { id: "outline", label: "ui.outline" },
  { id: "history", label: "ui.history" },
];

/** A tab's accessible name: the label without the leading glyphs that are neither letters nor digits. */
export function panelName(label: string): string {
  return label.replace(/^[^\p{L}\p{N}]+/u, "");
}

/** A width within the rail's range, in whole pixels. */
export function clampWidth(width: number): number {
  return Math.round(Math.min(SIDEBAR_WIDTH.max, Math.max(SIDEBAR_WIDTH.min, width)));
}

export interface SidebarProps {
  panel: SidebarPanel;
  setPanel: (panel: SidebarPanel) => void;
  workspace: string | null;
  recent: readonly Recent[];
  currentPath: string | null;
  width: number;
  onResize: (width: number) => void;
  onNew: () => void;
  onOpen: (path: string) => void;
  /** Opens a file with the caret on a line (from 1): a hit of the workspace search. */
  onOpenAt: (path: string, line: number) => void;
  onOpenWorkspace: (path: string) => void;
  onChooseWorkspace: () => void;
  onForget: (path: string) => void;
  onReveal: (path: string) => void;
  onCopyPath: (path: string) => void;
  /** The document in front, whose versions the history panel lists. */
  document?: DocumentSession | null;
  /** Opens a text as a new untitled document (a version saved as a copy). */
  onSaveCopy?: (text: string) => void;
  onError?: (error: unknown) => void;
  /** Changes at every search command: the search panel's field then takes the keyboard. */
  searchFocus?: object | null;
}

/** The rail on the leading side: brand, new document, panels and the recent list. */
export function Sidebar(props: SidebarProps) {
  const body = useRef<HTMLDivElement>(null);
  useOverlayScrollbar(body);
  const [drag, setDrag] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ entry: Recent; at: MenuSpot } | null>(null);
  const rtl = () => document.documentElement.dir === "rtl";
  const width = drag ?? props.width;
  const styleWidth = drag === null && props.width === SIDEBAR_WIDTH.initial ? undefined : `${width}px`;

  const store = (next: number) => {
    const clamped = clampWidth(next);
    if (clamped !== props.width) props.onResize(clamped);
  };

  const onEdgeDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const edge = event.currentTarget;
    edge.setPointerCapture?.(event.pointerId);
    const from = event.clientX;
    const kept = props.width;
    let current = kept;
    const move = (e: PointerEvent) => {
      const travel = rtl() ? from - e.clientX : e.clientX - from;
      current = clampWidth(kept + travel);
      setDrag(current);
    };
    const up = () => {
      finish();
      if (current !== kept) props.onResize(current);
    };
    const cancel = () => finish();
    const finish = () => {
      edge.removeEventListener("pointermove", move);
      edge.removeEventListener("pointerup", up);
      edge.removeEventListener("pointercancel", cancel);
      setDrag(null);
    };
    edge.addEventListener("pointermove", move);
    edge.addEventListener("pointerup", up);
    edge.addEventListener("pointercancel", cancel);
  };

  const recentGroups = (entry: Recent): MenuItem[][] => [
    [
      { id: "open", label: t("ui.open"), run: () => openEntry(entry) },
      { id: "reveal", label: t(revealLabel()), run: () => props.onReveal(entry.path) },
    ],
    [{ id: "copyPath", label: t("ui.copyPath"), run: () => props.onCopyPath(entry.path) }],
    [{ id: "forget", label: t("ui.forgetRecent"), run: () => props.onForget(entry.path) }],
  ];
  // The panel tabs are one Tab stop; the arrows, Home and End bring another panel forward at once.
  const onTabKey = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const at = PANELS.findIndex((p) => p.id === props.panel);
    const next = rovingStep(event.key, at, PANELS.length, { orientation: "horizontal", rtl: readsRightToLeft(event.currentTarget), wrap: true });
    if (next === null) return;
    event.preventDefault();
    props.setPanel(PANELS[next]!.id);
    event.currentTarget.querySelectorAll<HTMLElement>("[role=tab]")[next]?.focus();
  };
  const openEntry = (entry: Recent) =>
    entry.kind === "workspace" ? props.onOpenWorkspace(entry.path) : props.onOpen(entry.path);

  const filesPanel = (
    <>
      <div className="sidebar-heading">
        <span>{t("ui.workspace")}</span>
        <button type="button" className="icon-button" aria-label={t("ui.openWorkspace")} title={t("ui.openWorkspace")} onClick={props.onChooseWorkspace}>
          ＋
        </button>
      </div>
      {props.workspace ? (
        <FilesPanel workspace={props.workspace} />
      ) : (
        <button type="button" className="open-folder" onClick={props.onChooseWorkspace}>
          {t("ui.openFolder")}
        </button>
      )}
      {props.recent.length > 0 && (
        <>
          <div className="sidebar-heading">
            <span>{t("ui.recent")}</span>
          </div>
          <ul className="recent-list">
            {props.recent.slice(0, RECENT_ROWS).map((entry) => (
              <li
                key={entry.path}
                className="recent-row"
                data-missing={entry.missing ? "" : undefined}
                aria-current={entry.path === props.currentPath ? "true" : undefined}
                title={entry.path}
                onContextMenu={(event) => {
                  event.preventDefault();
                  setMenu({ entry, at: { x: event.clientX, y: event.clientY } });
                }}
              >
                <button type="button" className="recent-open" onClick={() => openEntry(entry)}>
                  {entry.kind === "workspace" ? <FolderIcon /> : <DocumentIcon />}
                  <span>{fileName(entry.path.replace(/[\\/]+$/, ""))}</span>
                </button>
                {entry.missing && (
                  <button type="button" className="recent-forget" aria-label={t("ui.forgetRecent")} onClick={() => props.onForget(entry.path)}>
                    ×
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
    </>
  );

  return (
    <aside className="sidebar" aria-label={t("ui.sidebarRegion")} style={{ width: styleWidth }} data-dragging={drag !== null ? "" : undefined}>
      <div className="sidebar-head">
        <BrandMark />
        <button type="button" className="icon-button" aria-label={t("ui.newDocument")} title={t("ui.newDocument")} onClick={props.onNew}>
          ＋
        </button>
      </div>
      <div className="sidebar-panels" role="tablist" aria-label={t("ui.sidebarPanels")} onKeyDown={onTabKey}>
        {PANELS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`sidebar-tab-${id}`}
            aria-selected={props.panel === id}
            aria-controls={SIDEBAR_PANEL}
            tabIndex={props.panel === id ? 0 : -1}
            aria-label={panelName(t(label))}
            title={panelName(t(label))}
            onClick={() => props.setPanel(id)}
          >
            {t(label)}
          </button>
        ))}
      </div>
      <div ref={body} className="sidebar-body" id={SIDEBAR_PANEL} role="tabpanel" aria-labelledby={`sidebar-tab-${props.panel}`}>
        {props.panel === "history" ? (
          <HistoryPanel
            doc={props.document ?? null}
            onSaveCopy={(text) => props.onSaveCopy?.(text)}
            onError={(error) => props.onError?.(error)}
          />
        ) : props.panel === "outline" ? (
          <OutlinePanel />
        ) : props.panel === "search" ? (
          props.workspace ? (
            <SearchPanel key={props.workspace} onOpen={props.onOpenAt} focusRequest={props.searchFocus ?? null} />
          ) : (
            <p className="sidebar-message">{t("ui.searchNeedsWorkspace")}</p>
          )
        ) : (
          filesPanel
        )}
      </div>
      <div
        className="sidebar-edge"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={t("ui.resizeSidebar")}
        aria-valuemin={SIDEBAR_WIDTH.min}
        aria-valuemax={SIDEBAR_WIDTH.max}
        aria-valuenow={width}
        onPointerDown={onEdgeDown}
        onDoubleClick={() => props.width !== SIDEBAR_WIDTH.initial && props.onResize(SIDEBAR_WIDTH.initial)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
          event.preventDefault();
          const wider = (event.key === "ArrowRight") !== rtl();
          store(props.width + (wider ? KEY_STEP : -KEY_STEP));
        }}
      />
      {menu && <ContextMenu at={menu.at} groups={recentGroups(menu.entry)} close={() => setMenu(null)} />}
    </aside>
  );
}
