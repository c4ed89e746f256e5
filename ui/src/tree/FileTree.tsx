import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ContextMenu, isMenuKey, spotAt, type MenuItem, type MenuSpot } from "../components/ContextMenu";
import { DocumentIcon, FolderIcon } from "../components/icons";
import { RenameField } from "../components/RenameField";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { request as engineRequest, revealLabel, type Request } from "../services/bridge";
import { lastComponent, within } from "../services/paths";
import { createFolderListing, type Entry } from "./folderListing";
import { dropTarget, findByPrefix, focusAfterDelete, rowIndent, rowKey, treeMove, visibleRows, type Row } from "./rows";
import "./tree.css";

/** How far the pointer travels before a press on a row becomes a drag. */
export const DRAG_SLOP = 5;
/** How long a drag hovers over a closed folder before it opens. */
export const SPRING_MS = 600;

export interface FileTreeProps {
  /** The workspace folder shown. */
  path: string;
  /** Raised to make every open folder list itself again. */
  version: number;
  /** The selected document's path, marked current. */
  currentPath: string | null;
  /** Paths kept out of sight (pending deletes). */
  hidden: ReadonlySet<string>;
  onOpen: (path: string) => void;
  /** Answers the item's new path, or rejects with the reason. */
  onRename: (path: string, name: string) => Promise<string>;
  onNewDocument: (folder: string) => void;
  /** Answers the folder made. */
  onNewFolder: (folder: string) => Promise<string>;
  onRemoveFolder: (path: string) => void;
  onDelete: (paths: string[]) => void;
  onMove: (from: string, folder: string) => void;
  onReveal: (path: string) => void;
  onCopyPath: (path: string) => void;
  /** Escape: the focus goes back to the document. */
  onLeave: () => void;
  onError: (error: unknown) => void;
  /** The engine's request (tests give their own). */
  request?: <T>(request: Request) => Promise<T>;
}

interface Menu {
  at: MenuSpot;
  entry: Entry | null;
}

interface Drag {
  entry: Entry;
  target: string | null;
}

type Over = Entry | "workspace" | null;

/** The workspace as an ARIA tree: folders listed page by page, renamed, moved and deleted in place. */
export function FileTree(props: FileTreeProps) {
  const { path: root } = props;
  const language = currentLanguage();
  const request = props.request ?? engineRequest;
  const latest = useRef(props);
  latest.current = props;
  const listing = useMemo(() => createFolderListing(request, (e) => latest.current.onError(e), currentLanguage), [request]);
  const [folders, setFolders] = useState(listing.folders.get());
  useEffect(() => listing.folders.subscribe(() => setFolders(listing.folders.get())), [listing]);
  // Pages cut in the order of one language would leave gaps in another's.
  const listedIn = useRef(language);
  useEffect(() => {
    if (listedIn.current === language) return;
    listedIn.current = language;
    void listing.relistAll();
  }, [language, listing]);

  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [focused, setFocused] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [justMade, setJustMade] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const tree = useRef<HTMLDivElement>(null);
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;
  const endedDrag = useRef(false);

  // Another workspace starts afresh; a raised counter lists what is open again.
  useEffect(() => {
    listing.clear();
    setExpanded(new Set());
    setFocused(null);
    void listing.list(root);
  }, [listing, root]);
  const firstVersion = useRef(props.version);
  useEffect(() => {
    if (props.version === firstVersion.current) return;
    firstVersion.current = props.version;
    void listing.refresh(root);
    for (const folder of expandedRef.current) void listing.refresh(folder);
  }, [listing, root, props.version]);

  const rows = useMemo(() => visibleRows(root, folders, expanded, props.hidden, language), [root, folders, expanded, props.hidden, language]);
  const focusIndex = Math.max(0, rows.findIndex((r) => rowKey(r) === focused));
  const rootFolder = folders.get(root);

  // The focused row follows `focused` into the page's focus while the tree has it: once
  // for each move of `focused` (the keys), as soon as its row is drawn. Rows drawn again
  // leave the focus where it is. A press takes the page's focus before `focused` hears of
  // it, and a run of this effect left over from the rows' last drawing, which comes just
  // then, would take the focus back to the row before, scrolling to it, and the press
  // would land on whatever came under the pointer.
  const focusDue = useRef<string | null>(null);
  const focusAsked = useRef(focused);
  useEffect(() => {
    if (focusAsked.current !== focused) {
      focusAsked.current = focused;
      focusDue.current = focused;
    }
    const due = focusDue.current;
    if (!tree.current?.contains(document.activeElement) || due === null) return;
    const element = tree.current.querySelector<HTMLElement>(`[data-key="${CSS.escape(due)}"]`);
    if (!element) return;
    focusDue.current = null;
    if (document.activeElement !== element && !element.contains(document.activeElement)) element.focus();
  }, [focused, rows]);

  const expand = useCallback(
    (path: string) => {
      setExpanded((set) => new Set(set).add(path));
      // Listed afresh on each opening: a closed folder is not kept up to date.
      void listing.list(path);
    },
    [listing],
  );
  const collapse = (path: string) =>
    setExpanded((set) => {
      const next = new Set(set);
      next.delete(path);
      return next;
    });
  const toggle = (path: string) => (expanded.has(path) ? collapse(path) : expand(path));

  const activate = (row: Row) => {
    if (row.kind === "more") void listing.more(row.folder);
    else if (row.entry.directory) toggle(row.entry.path);
    else props.onOpen(row.entry.path);
  };

  const remove = (entry: Entry) => {
    setFocused(focusAfterDelete(rows, focused, entry.path));
    props.onDelete([entry.path]);
  };

  const makeFolder = async (folder: string) => {
    try {
      const made = await props.onNewFolder(folder);
      if (folder !== root) expand(folder);
      setJustMade(made);
      setRenaming(made);
      setFocused(made);
    } catch (error) {
      props.onError(error);
    }
  };

  const rename = async (path: string, name: string) => {
    try {
      const renamed = await props.onRename(path, name);
      setExpanded((set) => new Set([...set].map((p) => (within(p, path) ? renamed + p.slice(path.length) : p))));
      setFocused((f) => (f && within(f, path) ? renamed + f.slice(path.length) : f));
      if (justMade === path) setJustMade(null);
    } catch (error) {
      props.onError(error);
      throw error;
    }
  };

  const menuGroups = (entry: Entry | null): MenuItem[][] => {
    const here = entry?.directory ? entry.path : root;
    const creating: MenuItem[] = [
      { id: "newDocument", label: t("ui.newDocumentHere"), run: () => props.onNewDocument(here) },
      { id: "newFolder", label: t("ui.newFolder"), run: () => void makeFolder(here) },
    ];
    if (!entry) return [creating];
    const reveal: MenuItem = { id: "reveal", label: t(revealLabel()), run: () => props.onReveal(entry.path) };
    const renameItem: MenuItem = { id: "rename", label: t("ui.rename"), run: () => setRenaming(entry.path) };
    const copy: MenuItem[] = [{ id: "copyPath", label: t("ui.copyPath"), run: () => props.onCopyPath(entry.path) }];
    const del: MenuItem[] = [{ id: "delete", label: t("ui.delete"), run: () => remove(entry) }];
    if (entry.directory) return [[reveal, renameItem], creating, copy, del];
    return [[{ id: "open", label: t("ui.open"), run: () => props.onOpen(entry.path) }], [reveal, renameItem], copy, del];
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (renaming !== null || rows.length === 0) return;
    const row = rows[focusIndex]!;
    const entry = row.kind === "entry" ? row.entry : null;
    const rtl = document.documentElement.dir === "rtl";
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (isMenuKey(event)) {
      handled();
      const element = tree.current?.querySelector(`[data-key="${CSS.escape(rowKey(row))}"]`);
      setMenu({ at: element ? spotAt(element) : { x: 0, y: 0 }, entry });
      return;
    }
    switch (event.key) {
      case "Enter":
      case " ":
        handled();
        activate(row);
        return;
      case "F2":
        if (entry) {
          handled();
          setRenaming(entry.path);
        }
        return;
      case "Delete":
      case "Backspace":
        if (entry) {
          handled();
          remove(entry);
        }
        return;
      case "Escape":
        handled();
        props.onLeave();
        return;
    }
    const move = treeMove(rows, focusIndex, event.key, expanded, rtl);
    if (move.type !== "none") {
      handled();
      if (move.type === "focus") setFocused(rowKey(rows[move.index]!));
      else if (move.type === "expand") expand(move.path);
      else collapse(move.path);
      return;
    }
    if (event.key.length > 0 && [...event.key].length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
      const found = findByPrefix(rows, focusIndex, event.key, language);
      if (found >= 0) {
        handled();
        setFocused(rowKey(rows[found]!));
      }
    }
  };

  // What the pointer is over during a drag: a row's item, the tree's own space, or nothing.
  const overAt = (x: number, y: number): Over => {
    const element = document.elementFromPoint(x, y);
    const host = tree.current?.closest(".file-tree-panel");
    if (!element || !host?.contains(element)) return null;
    const row = element.closest<HTMLElement>("[data-key]");
    const found = row && rows.find((r) => r.kind === "entry" && r.entry.path === row.dataset.key);
    return found && found.kind === "entry" ? found.entry : "workspace";
  };

  const onPointerDown = (event: React.PointerEvent, entry: Entry) => {
    if (event.button !== 0 || renaming !== null) return;
    const startX = event.clientX;
    const startY = event.clientY;
    let dragging = false;
    let target: string | null = null;
    let spring: { path: string; timer: ReturnType<typeof setTimeout> } | null = null;
    const stopSpring = () => {
      if (spring) clearTimeout(spring.timer);
      spring = null;
    };
    const move = (e: PointerEvent) => {
      if (!dragging && Math.hypot(e.clientX - startX, e.clientY - startY) < DRAG_SLOP) return;
      dragging = true;
      const over = overAt(e.clientX, e.clientY);
      target = dropTarget(entry, over, root);
      setDrag({ entry, target });
      const closedFolder = over && over !== "workspace" && over.directory && !expandedRef.current.has(over.path) ? over.path : null;
      if (closedFolder !== spring?.path) {
        stopSpring();
        if (closedFolder) spring = { path: closedFolder, timer: setTimeout(() => expand(closedFolder), SPRING_MS) };
      }
    };
    const finish = (drop: boolean) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("keydown", escape, true);
      stopSpring();
      setDrag(null);
      if (dragging) {
        endedDrag.current = true;
        setTimeout(() => (endedDrag.current = false), 0);
        if (drop && target) props.onMove(entry.path, target);
      }
    };
    const up = () => finish(true);
    const cancel = () => finish(false);
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !dragging) return;
      e.preventDefault();
      e.stopPropagation();
      finish(false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("keydown", escape, true);
  };

  const renderRow = (row: Row, index: number) => {
    const key = rowKey(row);
    const tabIndex = index === focusIndex ? 0 : -1;
    const indent = { paddingInlineStart: `${rowIndent(row.depth)}px` };
    if (row.kind === "more") {
      return (
        <div key={key} role="none" className="tree-more" style={indent}>
          <button
            type="button"
            data-key={key}
            tabIndex={tabIndex}
            disabled={row.loading}
            onFocus={() => setFocused(key)}
            onClick={() => void listing.more(row.folder)}
          >
            {t(row.loading ? "ui.loadingFiles" : "ui.moreFiles")}
          </button>
        </div>
      );
    }
    const { entry } = row;
    const open = entry.directory && expanded.has(entry.path);
    return (
      <div
        key={key}
        role="treeitem"
        className="tree-row"
        data-key={key}
        data-directory={entry.directory ? "" : undefined}
        data-drop={drag?.target === entry.path ? "" : undefined}
        data-dragged={drag?.entry.path === entry.path ? "" : undefined}
        aria-level={row.depth + 1}
        aria-expanded={entry.directory ? open : undefined}
        aria-selected={index === focusIndex}
        aria-current={entry.path === props.currentPath ? "page" : undefined}
        title={entry.path}
        tabIndex={tabIndex}
        style={indent}
        onFocus={(event) => event.target === event.currentTarget && setFocused(key)}
        onClick={(event) => {
          event.stopPropagation();
          if (endedDrag.current || renaming === entry.path) return;
          setFocused(key);
          activate(row);
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          setFocused(key);
          setMenu({ at: { x: event.clientX, y: event.clientY }, entry });
        }}
        onPointerDown={(event) => onPointerDown(event, entry)}
      >
        <span className="tree-twisty" aria-hidden="true">
          {entry.directory ? (open ? "▾" : "▸") : ""}
        </span>
        {entry.directory ? <FolderIcon /> : <DocumentIcon />}
        {renaming === entry.path ? (
          <RenameField
            name={entry.name}
            plain={entry.directory}
            rename={(name) => rename(entry.path, name)}
            done={() => {
              setRenaming(null);
              setJustMade(null);
              tree.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(focused ?? key)}"]`)?.focus();
            }}
            cancel={() => {
              setRenaming(null);
              if (justMade === entry.path) {
                setJustMade(null);
                props.onRemoveFolder(entry.path);
              }
            }}
          />
        ) : (
          <span className="tree-name">{entry.name}</span>
        )}
        {!entry.directory && <span className="tree-mark">md</span>}
      </div>
    );
  };

  const empty = rows.length === 0 && !rootFolder?.loading && rootFolder !== undefined;
  return (
    <div
      className="file-tree-panel"
      data-dragging={drag ? "" : undefined}
      data-drop-root={drag?.target === root ? "" : undefined}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ at: { x: event.clientX, y: event.clientY }, entry: null });
      }}
    >
      <div className="tree-heading" title={root}>
        <FolderIcon /> <span>{lastComponent(root) || root}</span>
      </div>
      <div ref={tree} role="tree" className="file-tree" aria-label={lastComponent(root) || root} onKeyDown={onKeyDown}>
        {rows.map(renderRow)}
      </div>
      {empty && <p className="tree-empty">{t("ui.noMarkdown")}</p>}
      {menu && <ContextMenu at={menu.at} groups={menuGroups(menu.entry)} close={() => setMenu(null)} />}
    </div>
  );
}
