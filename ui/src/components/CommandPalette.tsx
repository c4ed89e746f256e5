import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Command } from "../commands/command";
import { filterCommands } from "../commands/filter";
import { formatAccelerator } from "../commands/accelerator";
import { rankPaths } from "../commands/rankPaths";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { onMac } from "../services/bridge";
import { composing } from "../services/keyboard";
import { fileName } from "../services/paths";
import { focusEditor, useFocusReturn } from "./dismiss";
import { useOverlayScrollbar } from "./scrollbar";

export type PaletteMode = "commands" | "files";

/** The most file rows the palette shows. */
export const LIMIT = 50;

/**
 * Rows drawn when the palette opens or its list changes: more than its list shows at
 * once. The rest follow as many again each frame after, so the opening frame's work
 * does not grow with the number of commands.
 */
export const ROWS_PER_FRAME = 16;

const EDITOR_TEXT = ".writing-container [contenteditable], .source-pane .cm-content, .source-pane textarea";

/** The folder shown beside a file row: relative to the workspace when inside it, else the whole folder. */
export function shownFolder(path: string, workspace: string | null): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const folder = cut < 0 ? "" : path.slice(0, cut);
  if (workspace) {
    const root = workspace.replace(/[\\/]+$/, "");
    if (folder === root) return "";
    if (folder.startsWith(root) && (folder[root.length] === "/" || folder[root.length] === "\\")) {
      return folder.slice(root.length + 1);
    }
  }
  return folder;
}

// Rows share one set of listeners on the list; a row says which it is by its index.
function rowIndex(target: EventTarget): number | null {
  const row = target instanceof Element ? target.closest<HTMLElement>("[data-index]") : null;
  return row ? Number(row.dataset.index) : null;
}

export interface PaletteRows {
  commands: Command[];
  files: string[];
}

/** The engine's answer for a query: the best documents of the workspace, and how many it lists in all. */
export interface FileMatches {
  paths: string[];
  total: number;
}

/**
 * Ranks every document of the window's workspace for a query (the engine's `rankFiles`,
 * which ranks as `rankPaths` does, over the whole index however large).
 */
export type RankFiles = (query: string, limit: number, language: string) => Promise<FileMatches>;

/** The commands a query shows: none in mode "files". */
export function shownCommands(mode: PaletteMode, query: string, commands: readonly Command[], language: string): Command[] {
  return mode === "commands" ? filterCommands(commands, query, language).filter((c) => !c.disabled) : [];
}

/**
 * What the palette lists for a query: matching commands, and files when no command
 * matches: the recent files for a blank query or a workspace without documents, else
 * the workspace's best documents as the engine ranked them (`found`; none while its
 * first answer is still to come).
 */
export function paletteRows(
  mode: PaletteMode,
  query: string,
  commands: readonly Command[],
  found: FileMatches | null,
  recentFiles: readonly string[],
  language: string,
): PaletteRows {
  const matching = shownCommands(mode, query, commands, language);
  if (matching.length > 0) return { commands: matching, files: [] };
  if (query.trim() === "" || found?.total === 0) return { commands: [], files: rankPaths(recentFiles, query, LIMIT, language) };
  return { commands: [], files: found ? found.paths.slice(0, LIMIT) : [] };
}

export interface CommandPaletteProps {
  commands: readonly Command[];
  /** The writing view's own commands; read once, when the palette opens. */
  editorCommands?: () => Command[];
  /** The workspace's documents for a query; none without a workspace. */
  rankFiles?: RankFiles;
  /** Raised when the workspace's files change: the query is asked again. */
  filesVersion?: number;
  recentFiles: readonly string[];
  workspace: string | null;
  mode: PaletteMode;
  onOpenFile: (path: string) => void;
  onClose: () => void;
}

/**
 * One list for every command and every file, opened on commands or on files. It is
 * modal: Tab stays in its field, and the palette closes when the keyboard goes
 * elsewhere; closed, it gives the keyboard back to what held it before.
 */
export function CommandPalette({
  commands,
  editorCommands,
  rankFiles,
  filesVersion,
  recentFiles,
  workspace,
  mode,
  onOpenFile,
  onClose,
}: CommandPaletteProps) {
  const [snapshot] = useState(() => ({
    editor: editorCommands?.() ?? [],
    fromEditor: !!document.activeElement?.closest?.(EDITOR_TEXT),
  }));
  const [query, setQuery] = useState("");
  const [cursor, setCursor] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const id = useId();
  const language = currentLanguage();
  const all = useMemo(() => [...commands, ...snapshot.editor], [commands, snapshot]);
  // The engine's last answer and the query it answered: shown until the next one comes,
  // so that a key does not blank the list for the moment the engine takes.
  const [found, setFound] = useState<{ query: string; matches: FileMatches } | null>(null);
  const wantsFiles = useMemo(() => shownCommands(mode, query, all, language).length === 0, [mode, query, all, language]);
  // A blank query is asked as well, on opening: the engine then has the workspace's list
  // folded before the first key that needs it.
  const asks = wantsFiles || query.trim() === "";
  useEffect(() => {
    if (!asks) return;
    if (!rankFiles) {
      setFound({ query, matches: { paths: [], total: 0 } });
      return;
    }
    let live = true;
    rankFiles(query, LIMIT, language).then(
      (matches) => live && setFound({ query, matches }),
      () => live && setFound({ query, matches: { paths: [], total: 0 } }),
    );
    return () => {
      live = false;
    };
  }, [rankFiles, asks, query, language, workspace, filesVersion]);
  const current = found?.query === query;
  const rows = useMemo(() => {
    // The answer to a blank query lists the workspace's first documents, which stand for
    // no other query: only whether the workspace has any is kept from it.
    const stale = found !== null && found.query.trim() === "" && query.trim() !== "";
    const matches = found === null ? null : stale ? { paths: [], total: found.matches.total } : found.matches;
    return paletteRows(mode, query, all, matches, recentFiles, language);
  }, [mode, query, all, found, recentFiles, language]);
  // Enter pressed before the engine answered the query goes to the answer's row.
  const awaiting = wantsFiles && !current && query.trim() !== "";
  const [chosen, setChosen] = useState<number | null>(null);
  const count = rows.commands.length + rows.files.length;
  const active = Math.min(cursor, Math.max(0, count - 1));
  const [drawing, setDrawing] = useState({ rows, upTo: ROWS_PER_FRAME });
  // A new list starts again from its first rows; the row the cursor is on is always drawn.
  const drawn = Math.max(drawing.rows === rows ? drawing.upTo : ROWS_PER_FRAME, active + 1);
  useEffect(() => {
    if (drawn >= count) return;
    const frame = requestAnimationFrame(() => setDrawing({ rows, upTo: drawn + ROWS_PER_FRAME }));
    return () => cancelAnimationFrame(frame);
  }, [rows, drawn, count]);

  useFocusReturn();
  useLayoutEffect(() => input.current?.focus(), []);
  useEffect(() => setCursor(0), [query, mode]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active]);
  useOverlayScrollbar(list);

  const choose = (index: number) => {
    if (index < rows.commands.length) {
      const command = rows.commands[index]!;
      onClose();
      if (snapshot.fromEditor) focusEditor();
      command.run();
      return;
    }
    const path = rows.files[index - rows.commands.length];
    if (path === undefined) return;
    onClose();
    onOpenFile(path);
  };

  useEffect(() => {
    if (chosen === null || awaiting) return;
    setChosen(null);
    if (count > 0) choose(Math.min(chosen, count - 1));
  });
  useEffect(() => setChosen(null), [query, mode]);

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (composing(event.nativeEvent)) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (event.key === "Tab") {
      // The field is the palette's one stop: the rows are reached with the arrows.
      event.preventDefault();
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      setCursor(Math.min(count - 1, active + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setCursor(Math.max(0, active - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (awaiting) setChosen(active);
      else if (count > 0) choose(active);
    }
  };

  const mac = onMac();
  const title = mode === "files" ? t("ui.quickOpen") : t("ui.commandPalette");
  const hint = mode === "files" ? t("ui.quickOpenHint") : t("ui.commandHint");
  return (
    <div
      className="palette-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="palette"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-mode={mode}
        onBlur={(event) => {
          // The keyboard taken elsewhere (a dialog a shortcut opened over it) closes the palette.
          const next = event.relatedTarget;
          if (next instanceof Node && !event.currentTarget.contains(next)) onClose();
        }}
      >
        <input
          ref={input}
          className="palette-input"
          role="combobox"
          aria-expanded="true"
          aria-controls={`${id}-list`}
          aria-activedescendant={count ? `${id}-${active}` : undefined}
          aria-label={hint}
          placeholder={hint}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div
          ref={list}
          id={`${id}-list`}
          className="palette-list"
          role="listbox"
          onPointerMove={(event) => {
            const index = rowIndex(event.target);
            if (index !== null && index !== active) setCursor(index);
          }}
          onMouseDown={(event) => event.preventDefault()}
          onClick={(event) => {
            const index = rowIndex(event.target);
            if (index !== null) choose(index);
          }}
        >
          {rows.commands.slice(0, drawn).map((command, i) => (
            <div
              key={command.id}
              id={`${id}-${i}`}
              role="option"
              data-index={i}
              data-command={command.id}
              aria-selected={i === active}
              className="palette-row"
            >
              <span className="palette-label">{command.label}</span>
              {command.active && <span className="palette-on">●</span>}
              {command.accelerator && <kbd className="palette-key">{formatAccelerator(command.accelerator, mac)}</kbd>}
            </div>
          ))}
          {rows.files.slice(0, Math.max(0, drawn - rows.commands.length)).map((path, j) => {
            const i = rows.commands.length + j;
            return (
              <div
                key={path}
                id={`${id}-${i}`}
                role="option"
                data-index={i}
                aria-selected={i === active}
                className="palette-row palette-file"
                title={path}
              >
                <span className="palette-label">{fileName(path)}</span>
                <span className="palette-folder">{shownFolder(path, workspace)}</span>
              </div>
            );
          })}
          {count === 0 && !awaiting && (
            <div className="palette-empty">{mode === "files" ? t("ui.noFiles") : t("ui.noCommands")}</div>
          )}
        </div>
      </div>
    </div>
  );
}
