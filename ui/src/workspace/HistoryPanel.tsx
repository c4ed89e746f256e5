/**
 * The rail's history panel: the versions of the document in front as a
 * timeline (today one row a version, earlier days folded into sessions),
 * filtered to all or to what AI actions and other programs made. A row shows
 * its version over the editor; the Current row leaves the preview. Rows are
 * named, copied, saved as a copy and the file's history forgotten from each
 * row's menu. The list is asked again whenever the document, its path, its
 * saved revision or the history itself changes; a late answer is dropped.
 * The list is one Tab stop, the row on show; Escape leaves a preview for the
 * list, and a second Escape goes back to the document.
 */
import { useEffect, useMemo, useRef, useState } from "react";
import { ContextMenu, isMenuKey, spotAt, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { RenameField } from "../components/RenameField";
import { t } from "../i18n/translate";
import { interfaceWords } from "../i18n/words";
import { useLanguageVersion } from "../i18n/useLanguage";
import { writeClipboardText } from "../services/bridge";
import {
  connector, DOTS, filterVersions, forgetHistory, listVersions, meterTitle, meterWidth, nameVersion, sessionText, timeline,
  versionKind, versionLabel, versionText, type HistoryFilter, type NamedAction, type TimelineRow, type Version,
} from "../services/history";
import { formatTime } from "../i18n/format";
import type { DocumentSession } from "../session/documentSession";
import { focusEditor } from "../components/dismiss";
import { FOCUS_HISTORY, historyPreview, useHistoryPreview } from "../stores/historyPreview";
import "./history.css";

export { FOCUS_HISTORY };

const NAME_LIMIT = 100;

export interface HistoryPanelProps {
  /** The document in front, if any. */
  doc: DocumentSession | null;
  /** The window's AI actions, for the names of those that made a version. */
  actions?: readonly NamedAction[];
  /** Opens a text as a new untitled document. */
  onSaveCopy(text: string): void;
  onError(error: unknown): void;
}

/** One line of the panel as drawn: a version (maybe inside an opened session) or a session's own row. */
type Line =
  | { kind: "version"; version: Version; inSession: boolean }
  | { kind: "session"; row: Extract<TimelineRow, { kind: "session" }>; open: boolean };

/** The newest and oldest versions a line stands for, for its connectors. */
function ends(line: Line): { newest: Version; oldest: Version } {
  if (line.kind === "version") return { newest: line.version, oldest: line.version };
  const versions = line.row.versions;
  return { newest: versions[0]!, oldest: versions[versions.length - 1]! };
}

function Meter({ added, removed }: { added: number; removed: number }) {
  if (added <= 0 && removed <= 0) return null;
  return (
    <span className="history-meter" title={meterTitle(added, removed, interfaceWords)}>
      {added > 0 && <span className="history-bar-added" style={{ inlineSize: `${meterWidth(added)}px` }} />}
      {removed > 0 && <span className="history-bar-removed" style={{ inlineSize: `${meterWidth(removed)}px` }} />}
    </span>
  );
}

export function HistoryPanel({ doc, actions = [], onSaveCopy, onError }: HistoryPanelProps) {
  const { preview, listed } = useHistoryPreview();
  const [versions, setVersions] = useState<Version[] | null>(null);
  const [filter, setFilter] = useState<HistoryFilter>("all");
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());
  const [naming, setNaming] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ version: Version; at: MenuSpot } | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const asked = useRef(0);
  const latest = useRef({ onError, onSaveCopy });
  latest.current = { onError, onSaveCopy };

  const id = doc?.info.id ?? null;
  const path = doc?.info.path ?? null;
  const saved = doc?.info.savedRevision;
  const shownHere = preview && doc && preview.session === doc ? preview.version.id : null;

  // A change of document or path clears the list at once.
  const owner = `${id}\n${path}`;
  const [listedFor, setListedFor] = useState(owner);
  if (listedFor !== owner) {
    setListedFor(owner);
    setVersions(null);
  }

  useEffect(() => {
    const ticket = ++asked.current;
    if (!id || !path) return;
    listVersions(id).then(
      (list) => {
        if (ticket === asked.current) setVersions(Array.isArray(list) ? list : []);
      },
      (error) => {
        if (ticket !== asked.current) return;
        setVersions([]);
        latest.current.onError(error);
      },
    );
  }, [id, path, saved, listed]);

  const shown = useMemo(() => filterVersions(versions ?? [], filter), [versions, filter]);

  // The preview steps through the list as now shown.
  useEffect(() => {
    if (doc && versions) historyPreview.listedAgain(doc, shown);
  }, [doc, versions, shown]);

  // The day names are written in the interface language: a switch of language writes them again.
  const language = useLanguageVersion();
  const days = useMemo(() => timeline(shown, Date.now(), interfaceWords), [shown, language]);

  // The row on show takes the focus when asked, and keeps it while the focus is in the panel.
  const focusShown = () => {
    const list = panel.current;
    const row = shownHere === null ? null : list?.querySelector<HTMLElement>(`.history-row[data-version="${shownHere}"]`);
    (row ?? list?.querySelector<HTMLElement>(".history-current"))?.focus();
  };
  // A list read again (after a save) keeps the focus on the list's row on show, but leaves it on a
  // control of the panel's own, such as a filter the writer is tabbing through.
  const followed = useRef(shownHere);
  useEffect(() => {
    const element = panel.current;
    const active = document.activeElement;
    const moved = followed.current !== shownHere;
    followed.current = shownHere;
    if (!element?.contains(active) || active instanceof HTMLInputElement) return;
    if (moved || active?.closest(".history-list")) focusShown();
    // Follows the row on show only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownHere, versions]);
  useEffect(() => {
    const onFocus = () => focusShown();
    window.addEventListener(FOCUS_HISTORY, onFocus);
    return () => window.removeEventListener(FOCUS_HISTORY, onFocus);
  });

  if (!doc || !path) return <p className="sidebar-message history-no-file">{t("ui.historyNoFile")}</p>;

  const showVersion = (version: Version) => historyPreview.showVersion(doc, version, shown, onError);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement) return;
    if (event.key === "Escape") {
      event.preventDefault();
      if (shownHere !== null) historyPreview.closePreview();
      else focusEditor();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const at = shownHere === null ? -1 : shown.findIndex((v) => v.id === shownHere);
    const next = at + (event.key === "ArrowDown" ? 1 : -1);
    if (next >= shown.length || next < -1) return;
    if (next === -1) historyPreview.closePreview();
    else showVersion(shown[next]!);
  };

  // Naming answers the version as it now is; the preview shows that record in place of the old one.
  const applyName = async (version: Version, name: string | null) => {
    const renamed = await nameVersion(version.id, name);
    historyPreview.historyChanged();
    if (shownHere === renamed.id) historyPreview.listedAgain(doc, shown.map((v) => (v.id === renamed.id ? renamed : v)));
  };
  const rename = (version: Version) => (name: string) => applyName(version, name);

  const menuGroups = (version: Version): MenuItem[][] => [
    [
      { id: "name", label: t("ui.historyName"), run: () => setNaming(version.id) },
      ...(version.name ? [{ id: "unname", label: t("ui.historyUnname"), run: () => void applyName(version, null).catch(onError) }] : []),
    ],
    [
      { id: "saveCopy", label: t("ui.historySaveCopy"), run: () => void versionText(version.id).then((text) => latest.current.onSaveCopy(text), onError) },
      { id: "copyText", label: t("ui.historyCopyText"), run: () => void versionText(version.id).then(writeClipboardText).catch(onError) },
    ],
    [
      {
        id: "forget",
        label: t("ui.historyForget"),
        run: () => {
          historyPreview.closePreview();
          forgetHistory(doc.info.id).then(() => historyPreview.historyChanged(), onError);
        },
      },
    ],
  ];

  // What is drawn, in order, with the session holding the version on show always open.
  const lines: { day: (typeof days)[number]; lines: Line[] }[] = days.map((day) => ({
    day,
    lines: day.rows.flatMap((row): Line[] => {
      if (row.kind === "version") return [{ kind: "version", version: row.version, inSession: false }];
      const open = opened.has(row.key) || row.versions.some((v) => v.id === shownHere);
      return [{ kind: "session", row, open }, ...(open ? row.versions.map((version) => ({ kind: "version" as const, version, inSession: true })) : [])];
    }),
  }));
  // The row that holds the list's Tab stop: the version on show when it is drawn, else Current.
  const drawn = lines.some((d) => d.lines.some((line) => line.kind === "version" && line.version.id === shownHere));
  const stop = drawn ? shownHere : null;
  // Connectors join each drawn unit (a version, or a folded session) to its neighbours.
  const units = lines.flatMap((d) => d.lines).filter((line) => line.kind === "version" || !line.open);
  const links = new Map<Line, { up?: "solid" | "dashed"; down?: "solid" | "dashed" }>();
  units.forEach((line, i) => {
    const before = units[i - 1];
    const after = units[i + 1];
    links.set(line, {
      up: before ? connector(ends(before).oldest, ends(line).newest) : "solid",
      down: after ? connector(ends(line).oldest, ends(after).newest) : undefined,
    });
  });

  const versionRow = (line: Extract<Line, { kind: "version" }>) => {
    const { version } = line;
    const kind = versionKind(version);
    const label = versionLabel(version, interfaceWords, actions);
    const link = links.get(line) ?? {};
    const openMenu = (at: MenuSpot) => setMenu({ version, at });
    return (
      <div
        key={version.id}
        className="history-row"
        role="option"
        tabIndex={version.id === stop ? 0 : -1}
        data-version={version.id}
        data-kind={kind}
        data-in-session={line.inSession ? "" : undefined}
        aria-selected={shownHere === version.id}
        aria-current={shownHere === version.id ? "true" : undefined}
        onClick={() => showVersion(version)}
        onContextMenu={(event) => {
          event.preventDefault();
          openMenu({ x: event.clientX, y: event.clientY });
        }}
        onKeyDown={(event) => {
          if (isMenuKey(event)) {
            event.preventDefault();
            openMenu(spotAt(event.currentTarget));
          } else if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            showVersion(version);
          }
        }}
      >
        <span className="history-dot" data-up={link.up} data-down={link.down} aria-hidden="true">
          {DOTS[kind]}
        </span>
        <span className="history-time">{formatTime(version.at)}</span>
        {naming === version.id ? (
          <RenameField
            plain
            name={version.name ?? ""}
            label={t("ui.historyName")}
            maxLength={NAME_LIMIT}
            rename={rename(version)}
            done={() => setNaming(null)}
          />
        ) : (
          label && <span className="history-label" data-bold={label.bold ? "" : undefined}>{label.text}</span>
        )}
        <Meter added={version.added} removed={version.removed} />
        {/* The pointer's way to the row's menu; from the keyboard the row itself opens it with the menu key. */}
        <span
          className="history-row-more"
          aria-hidden="true"
          title={t("ui.moreActions")}
          onClick={(event) => {
            event.stopPropagation();
            openMenu(spotAt(event.currentTarget));
          }}
        >
          ⋯
        </span>
      </div>
    );
  };

  const sessionRow = (line: Extract<Line, { kind: "session" }>) => {
    const { row, open } = line;
    const link = links.get(line) ?? {};
    const added = row.versions.reduce((sum, v) => sum + v.added, 0);
    const removed = row.versions.reduce((sum, v) => sum + v.removed, 0);
    const toggle = () =>
      setOpened((was) => {
        const next = new Set(was);
        if (next.has(row.key)) next.delete(row.key);
        else next.add(row.key);
        return next;
      });
    return (
      <div
        key={row.key}
        className="history-row history-session"
        role="option"
        tabIndex={-1}
        aria-selected={false}
        aria-expanded={open}
        onClick={toggle}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            toggle();
          }
        }}
      >
        <span className="history-dot" data-up={open ? undefined : link.up} data-down={open ? undefined : link.down} aria-hidden="true">
          {open ? DOTS.opened : DOTS.folded}
        </span>
        <span className="history-label">{sessionText(row, interfaceWords)}</span>
        <Meter added={added} removed={removed} />
      </div>
    );
  };

  return (
    <div ref={panel} className="history-panel" onKeyDown={onKeyDown}>
      <div className="history-filters" role="group" aria-label={t("ui.historyTitle")}>
        {(["all", "machine"] as const).map((value) => (
          <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
            {t(value === "all" ? "ui.historyAll" : "ui.historyAiExternal")}
          </button>
        ))}
      </div>
      <div className="history-list" role="listbox" aria-label={t("ui.historyTitle")}>
        <div
          className="history-row history-current"
          role="option"
          tabIndex={stop === null ? 0 : -1}
          aria-selected={shownHere === null}
          aria-current={shownHere === null ? "true" : undefined}
          onClick={() => historyPreview.closePreview()}
        >
          <span className="history-dot" data-down={shown.length > 0 ? "solid" : undefined} aria-hidden="true">
            {DOTS.current}
          </span>
          <span className="history-label">{t("ui.historyCurrent")}</span>
        </div>
        {versions !== null && versions.length === 0 && <p className="history-empty">{t("ui.historyEmpty")}</p>}
        {lines.map(({ day, lines: dayLines }) => (
          <div key={day.key} className="history-day" role="group" aria-label={day.label}>
            <div className="history-day-heading" aria-hidden="true">
              {day.label}
            </div>
            {dayLines.map((line) => (line.kind === "version" ? versionRow(line) : sessionRow(line)))}
          </div>
        ))}
      </div>
      {menu && <ContextMenu at={menu.at} groups={menuGroups(menu.version)} close={() => setMenu(null)} />}
    </div>
  );
}
