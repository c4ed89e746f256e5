/**
 * The icon control of an action: a button showing the icon, and a grid of
 * every library icon, six to a row, drawn over the whole window so that a
 * scrolling dialog cannot cut it off. It calls back only with a new id.
 */
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { t } from "../../i18n/translate";
import { useDismiss } from "../dismiss";
import { Icon, ICON_IDS, ListChevron } from "../icons";
import { isRtl, placeBeside, useOpenAtPress } from "./popover";

/** Cells to a row. */
export const COLUMNS = 6;
/** Between the button and the grid. */
export const GRID_GAP = 4;

/** The cell a key moves to from `index`, stopping at the first and last cells; null for other keys. */
export function stepCell(index: number, key: string, rtl: boolean, count = ICON_IDS.length): number | null {
  const forward = rtl ? "ArrowLeft" : "ArrowRight";
  const back = rtl ? "ArrowRight" : "ArrowLeft";
  let next: number;
  if (key === forward) next = index + 1;
  else if (key === back) next = index - 1;
  else if (key === "ArrowDown") next = index + COLUMNS;
  else if (key === "ArrowUp") next = index - COLUMNS;
  else if (key === "Home") next = 0;
  else if (key === "End") next = count - 1;
  else return null;
  return Math.max(0, Math.min(count - 1, next));
}

export interface IconPickerProps {
  value: string;
  onChange: (icon: string) => void;
}

function Grid({ value, anchor, choose, close }: { value: string; anchor: HTMLElement; choose: (id: string) => void; close: () => void }) {
  const grid = useRef<HTMLDivElement>(null);
  const [spot, setSpot] = useState<{ left: number; top: number } | null>(null);
  const checked = ICON_IDS.indexOf(value as never);
  const [focused, setFocused] = useState(checked >= 0 ? checked : 0);
  useDismiss(true, grid, close, { own: true });

  useLayoutEffect(() => {
    const element = grid.current;
    if (!element) return;
    const box = element.getBoundingClientRect();
    setSpot(placeBeside(anchor.getBoundingClientRect(), box, { width: window.innerWidth, height: window.innerHeight }, isRtl(), GRID_GAP, true));
    element.querySelectorAll<HTMLElement>("[role=radio]")[focused]?.focus();
    // Placed and focused once, when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [anchor]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      choose(ICON_IDS[focused]!);
      return;
    }
    const next = stepCell(focused, event.key, isRtl());
    if (next === null) return;
    event.preventDefault();
    setFocused(next);
    grid.current?.querySelectorAll<HTMLElement>("[role=radio]")[next]?.focus();
  };

  return createPortal(
    <div
      ref={grid}
      className="icon-grid"
      role="radiogroup"
      aria-label={t("ui.aiIcon")}
      style={{ left: spot?.left ?? 0, top: spot?.top ?? 0, visibility: spot ? "visible" : "hidden", gridTemplateColumns: `repeat(${COLUMNS}, 32px)` }}
      onKeyDown={onKeyDown}
    >
      {ICON_IDS.map((id, index) => (
        <button
          key={id}
          type="button"
          role="radio"
          className="icon-cell"
          aria-checked={id === value}
          aria-label={id}
          title={id}
          tabIndex={index === focused ? 0 : -1}
          onFocus={() => setFocused(index)}
          onClick={() => choose(id)}
        >
          <Icon id={id} size={16} />
        </button>
      ))}
    </div>,
    document.body,
  );
}

export function IconPicker({ value, onChange }: IconPickerProps) {
  const [open, setOpen] = useState(false);
  const openAtPress = useOpenAtPress(open);
  const button = useRef<HTMLButtonElement>(null);
  const close = () => {
    const inside = document.activeElement?.closest(".icon-grid");
    setOpen(false);
    if (inside) button.current?.focus();
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className="icon-picker"
        aria-label={t("ui.aiIcon")}
        aria-haspopup="true"
        aria-expanded={open}
        onClick={() => setOpen(!openAtPress())}
      >
        <Icon id={value} />
        <ListChevron />
      </button>
      {open && button.current && (
        <Grid
          value={value}
          anchor={button.current}
          choose={(id) => {
            close();
            if (id !== value) onChange(id);
          }}
          close={close}
        />
      )}
    </>
  );
}
