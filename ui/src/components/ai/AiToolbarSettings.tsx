/**
 * The "Quick toolbar" page: the bar as it will look, how many actions show
 * before More, and the ordered list of the actions on it, reordered by drag
 * or Alt+arrows, each change saved the moment it is made.
 */
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import {
  actionName, arrangeBar, BAR_LIMITS, BAR_MAX, markedForBar, moveId, resolveActions, type AiAction,
} from "../../ai/actions";
import type { AiSettingsApi } from "../../services/ai/settings";
import { onMac } from "../../services/bridge";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { ContextMenu } from "../ContextMenu";
import { Icon } from "../icons";
import { AiBar } from "./AiBar";

/** How far a pressed row must move up or down before it is dragged. */
export const DRAG_SLOP = 5;
/** Below the Add button, its menu. */
export const ADD_GAP = 4;

/** A row beside the dragged one: its middle, and whether it comes after it in the current order. */
export interface OtherRow {
  middle: number;
  after: boolean;
}

/**
 * The dragged row's index: the number of other rows above it. A row after it
 * lies above once its middle is no more than 1 px below the dragged row's; a
 * row before it stays above only while its middle is more than 1 px above.
 */
export function dragIndex(others: readonly OtherRow[], middle: number): number {
  return others.filter((row) => (row.after ? row.middle <= middle + 1 : row.middle < middle - 1)).length;
}

interface Drag {
  id: string;
  pointer: number;
  startY: number;
  startTop: number;
  moved: boolean;
  before: readonly string[];
  ids: readonly string[];
  offset: number;
}

export function AiToolbarSettings({ api }: { api: AiSettingsApi }) {
  const { settings } = api;
  const resolved = resolveActions(settings.actions);
  const storedIds = markedForBar(resolved).map((action) => action.id);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [adding, setAdding] = useState<{ x: number; y: number } | null>(null);
  const list = useRef<HTMLOListElement>(null);
  const focusAfter = useRef<string | null>(null);
  // The drag as of the last pointer event, ahead of the render that shows it.
  const dragRef = useRef<Drag | null>(null);
  const follow = (next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  };

  const ids = drag?.ids ?? storedIds;
  const byId = new Map(resolved.map((action) => [action.id, action]));
  const marked = ids.map((id) => byId.get(id)).filter((a): a is AiAction => !!a);
  const unmarked = resolved.filter((action) => !ids.includes(action.id));
  const preview = [...marked, ...unmarked];

  const save = (next: readonly string[]) => {
    setError(null);
    api.saveActions(arrangeBar(settings.actions, resolved, next)).catch(setError);
  };

  useLayoutEffect(() => {
    const id = focusAfter.current;
    if (!id) return;
    focusAfter.current = null;
    list.current?.querySelector<HTMLElement>(`[data-id="${CSS.escape(id)}"]`)?.focus();
  });

  const rowOf = (id: string) => list.current?.querySelector<HTMLElement>(`[data-id="${CSS.escape(id)}"]`) ?? null;

  // The dragged row stays under the pointer whatever its place in the list.
  useLayoutEffect(() => {
    if (!drag?.moved) return;
    const row = rowOf(drag.id);
    if (row) row.style.transform = `translateY(${drag.startTop + drag.offset - row.offsetTop}px)`;
  });

  const onKeyDown = (event: React.KeyboardEvent, id: string, index: number) => {
    if (!event.altKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    const to = index + (event.key === "ArrowUp" ? -1 : 1);
    if (to < 0 || to >= ids.length) return;
    focusAfter.current = id;
    save(moveId(ids, id, to));
  };

  const onPointerDown = (event: React.PointerEvent, id: string) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
    const row = event.currentTarget as HTMLElement;
    row.setPointerCapture?.(event.pointerId);
    follow({ id, pointer: event.pointerId, startY: event.clientY, startTop: row.offsetTop, moved: false, before: ids, ids, offset: 0 });
  };

  const onPointerMove = (event: React.PointerEvent) => {
    const now = dragRef.current;
    if (!now || event.pointerId !== now.pointer) return;
    const offset = event.clientY - now.startY;
    if (!now.moved && Math.abs(offset) < DRAG_SLOP) return;
    const row = rowOf(now.id);
    const height = row?.offsetHeight ?? 0;
    const middle = now.startTop + offset + height / 2;
    const own = now.ids.indexOf(now.id);
    const others = now.ids
      .map((id, i) => ({ id, i }))
      .filter(({ id }) => id !== now.id)
      .map(({ id, i }) => {
        const other = rowOf(id);
        return { middle: (other?.offsetTop ?? 0) + (other?.offsetHeight ?? 0) / 2, after: i > own };
      });
    const next = moveId(now.ids, now.id, dragIndex(others, middle));
    follow({ ...now, moved: true, offset, ids: next });
  };

  const endDrag = (event: React.PointerEvent) => {
    const now = dragRef.current;
    if (!now || event.pointerId !== now.pointer) return;
    const row = rowOf(now.id);
    if (row) row.style.transform = "";
    follow(null);
    if (now.moved && now.ids.join("\n") !== now.before.join("\n")) save(now.ids);
  };

  const full = ids.length >= BAR_MAX;
  const keys = onMac() ? "⌥↑ ⌥↓" : "Alt+↑ Alt+↓";
  const rtl = document.documentElement.dir === "rtl";

  return (
    <div className="ai-page-fields">
      <div className="ai-preview" aria-label={t("ui.aiBarPreview")} role="group">
        <AiBar actions={preview} limit={settings.barLimit} run={() => undefined} />
      </div>
      <label className="ai-field ai-inline">
        <span>{t("ui.aiBarLimit")}</span>
        <select
          value={settings.barLimit}
          onChange={(event) => {
            setError(null);
            api.update({ barLimit: Number(event.target.value) }).catch(setError);
          }}
        >
          {BAR_LIMITS.map((limit) => (
            <option key={limit} value={limit}>
              {limit}
            </option>
          ))}
        </select>
      </label>

      <h3 className="ai-heading">{t("ui.aiBarActions")}</h3>
      <ol className="ai-bar-list" ref={list}>
        {marked.map((action, index) => (
          <FragmentRow key={action.id} divider={index === settings.barLimit}>
            <li
              className="ai-bar-row"
              data-id={action.id}
              data-dragging={drag?.moved && drag.id === action.id ? "" : undefined}
              tabIndex={0}
              onKeyDown={(event) => onKeyDown(event, action.id, index)}
              onPointerDown={(event) => onPointerDown(event, action.id)}
              onPointerMove={onPointerMove}
              onPointerUp={endDrag}
              onPointerCancel={endDrag}
            >
              <span className="ai-grip" aria-hidden="true">⠿</span>
              <Icon id={action.icon} />
              <span className="ai-grow">{actionName(action)}</span>
              <button type="button" aria-label={`${t("ui.remove")} ${actionName(action)}`} onClick={() => save(ids.filter((id) => id !== action.id))}>
                {t("ui.remove")}
              </button>
            </li>
          </FragmentRow>
        ))}
      </ol>
      <p className="ai-hint">{t("ui.aiBarReorderHint", { keys })}</p>
      <div>
        <button
          type="button"
          disabled={full || unmarked.length === 0}
          title={full ? t("ui.aiBarFull") : undefined}
          onClick={(event) => {
            const box = event.currentTarget.getBoundingClientRect();
            setAdding({ x: rtl ? box.right : box.left, y: box.bottom + ADD_GAP });
          }}
        >
          {t("ui.aiBarAdd")}
        </button>
      </div>
      {adding &&
        createPortal(
          <ContextMenu
            at={adding}
            groups={[unmarked.map((action) => ({ id: action.id, label: actionName(action), run: () => save([...ids, action.id]) }))]}
            close={() => setAdding(null)}
          />,
          document.body,
        )}
      {error !== null && (
        <p className="ai-error" role="alert">
          {errorMessage(error)}
        </p>
      )}
    </div>
  );
}

/** A list row with, before it, the "Under More" divider when it is the first row past the bar count. */
function FragmentRow({ divider, children }: { divider: boolean; children: React.ReactNode }) {
  return (
    <>
      {divider && (
        <li className="ai-bar-overflow" role="separator">
          {t("ui.aiBarOverflow")}
        </li>
      )}
      {children}
    </>
  );
}
