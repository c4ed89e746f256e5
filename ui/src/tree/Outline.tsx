import { useEffect, useMemo, useRef, useState } from "react";
import { ContextMenu, type MenuSpot } from "../components/ContextMenu";
import { t } from "../i18n/translate";
import { request as engineRequest, type Request } from "../services/bridge";
import { errorMessage } from "../services/errors";
import { foldKeys, headingAt, isParent, loadOutline, outlineIndent, outlineMove, shownAs, type OutlineEntry, type OutlineSource } from "./outline";

/** How long after the last change the outline is asked for again. */
export const OUTLINE_DELAY_MS = 400;
/** How often the heading holding the caret is looked for. */
export const CARET_POLL_MS = 200;

export interface OutlineProps {
  /** The selected document, or null when none is. */
  source: OutlineSource | null;
  request?: <T>(request: Request) => Promise<T>;
}

/** The selected document's headings: the one holding the caret marked, sections folded, a click to go there. */
export function Outline({ source, request = engineRequest }: OutlineProps) {
  const [headings, setHeadings] = useState<OutlineEntry[]>([]);
  const [failure, setFailure] = useState<unknown>(null);
  const [current, setCurrent] = useState(-1);
  const [folds, setFoldsState] = useState<ReadonlySet<string>>(() => source?.folds() ?? new Set());
  const [menu, setMenu] = useState<MenuSpot | null>(null);
  const [focused, setFocused] = useState(0);
  const list = useRef<HTMLDivElement>(null);

  // Ask 400 ms after the document was selected or last changed.
  useEffect(() => {
    setHeadings([]);
    setFailure(null);
    setCurrent(-1);
    setFoldsState(source?.folds() ?? new Set());
    if (!source || source.kind === "text") return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let live = true;
    const schedule = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        loadOutline(source, request).then(
          (answer) => {
            if (!live || answer === null) return;
            setHeadings(answer);
            setFailure(null);
          },
          (error) => live && setFailure(error),
        );
      }, OUTLINE_DELAY_MS);
    };
    schedule();
    const unsubscribe = source.subscribe(schedule);
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
      unsubscribe();
    };
  }, [source, request]);

  useEffect(() => {
    if (!source || headings.length === 0) return;
    const find = () => {
      const writing = source.writingHeading?.(headings);
      if (writing !== undefined && writing !== null) return setCurrent(writing);
      const caret = source.caret();
      setCurrent(caret === null ? -1 : headingAt(headings, caret));
    };
    find();
    const timer = setInterval(find, CARET_POLL_MS);
    return () => clearInterval(timer);
  }, [source, headings]);

  const keys = useMemo(() => foldKeys(headings), [headings]);
  const standIns = useMemo(() => shownAs(headings, folds), [headings, folds]);
  const shown = headings.map((_, i) => i).filter((i) => standIns[i] === i);
  const anyParent = headings.some((_, i) => isParent(headings, i));
  const currentShown = current >= 0 ? standIns[current] : -1;

  const setFolds = (next: ReadonlySet<string>) => {
    setFoldsState(next);
    source?.setFolds(next);
  };
  const toggleFold = (key: string) => {
    const next = new Set(folds);
    if (!next.delete(key)) next.add(key);
    setFolds(next);
  };

  if (!source || source.kind === "text") return <p className="outline-empty">{t("ui.outlineHint")}</p>;
  if (failure) return <p className="outline-empty" role="status">{errorMessage(failure)}</p>;
  if (headings.length === 0) return <p className="outline-empty">{t("ui.outlineHint")}</p>;

  const focusRow = (index: number) => {
    setFocused(index);
    list.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus();
  };

  const onKeyDown = (event: React.KeyboardEvent, index: number) => {
    const rtl = document.documentElement.dir === "rtl";
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      source.goTo(headings[index]!, index, headings);
      return;
    }
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const at = shown.indexOf(index);
      const next = shown[Math.max(0, Math.min(shown.length - 1, at + (event.key === "ArrowDown" ? 1 : -1)))];
      if (next !== undefined) focusRow(next);
      return;
    }
    if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
    event.preventDefault();
    const move = outlineMove(headings, index, (event.key === "ArrowRight") !== rtl, folds);
    if (move.type === "focus") focusRow(move.index);
    else if (move.type !== "none") toggleFold(move.key);
  };

  return (
    <div
      ref={list}
      className="outline"
      role="list"
      aria-label={t("ui.outline")}
      onContextMenu={(event) => {
        event.preventDefault();
        if (anyParent) setMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      {shown.map((index) => {
        const heading = headings[index]!;
        const parent = isParent(headings, index);
        const folded = parent && folds.has(keys[index]!);
        return (
          <div
            key={keys[index]}
            role="listitem"
            className="outline-row"
            data-index={index}
            data-level={heading.level}
            aria-current={index === currentShown ? "location" : undefined}
            aria-expanded={parent ? !folded : undefined}
            tabIndex={index === (shown.includes(focused) ? focused : shown[0]) ? 0 : -1}
            style={{ paddingInlineStart: `${outlineIndent(heading.level) + 12}px` }}
            onFocus={() => setFocused(index)}
            onClick={() => source.goTo(heading, index, headings)}
            onKeyDown={(event) => onKeyDown(event, index)}
          >
            {parent && (
              <span
                className="outline-fold"
                aria-hidden="true"
                onClick={(event) => {
                  event.stopPropagation();
                  toggleFold(keys[index]!);
                }}
              >
                {folded ? "▸" : "▾"}
              </span>
            )}
            <span className="outline-text">{heading.text || t("ui.untitledHeading")}</span>
          </div>
        );
      })}
      {menu && (
        <ContextMenu
          at={menu}
          close={() => setMenu(null)}
          groups={[
            [
              { id: "expandAll", label: t("ui.expandAll"), run: () => setFolds(new Set()) },
              {
                id: "collapseAll",
                label: t("ui.collapseAll"),
                run: () => setFolds(new Set(keys.filter((_, i) => isParent(headings, i)))),
              },
            ],
          ]}
        />
      )}
    </div>
  );
}
