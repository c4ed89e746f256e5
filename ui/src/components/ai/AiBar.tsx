/**
 * The assistant bar: the actions chosen for the selection bar, then "More"
 * with the rest. Pressing any of it leaves the text's selection as it is,
 * and the More menu never takes the focus, so the action reads the
 * selection the writer made.
 */
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { actionHint, actionName, barActions, moreActions, type AiAction } from "../../ai/actions";
import { t } from "../../i18n/translate";
import { useDismiss } from "../dismiss";
import { Icon, ListChevron } from "../icons";
import { isRtl, placeBeside, useOpenAtPress } from "./popover";
import "./settings.css";

/** Between the More button and its menu. */
export const MORE_GAP = 6;

export interface AiBarProps {
  actions: readonly AiAction[];
  limit: number;
  run: (action: AiAction) => void;
}

// A press on the bar must not move the caret or the selection.
const keep = (event: React.MouseEvent | React.PointerEvent) => event.preventDefault();

function MoreMenu({ actions, anchor, run, close }: { actions: readonly AiAction[]; anchor: HTMLElement; run: (a: AiAction) => void; close: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  const [spot, setSpot] = useState<{ left: number; top: number } | null>(null);
  useDismiss(true, menu, close, { own: true });
  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const box = element.getBoundingClientRect();
    setSpot(placeBeside(anchor.getBoundingClientRect(), box, { width: window.innerWidth, height: window.innerHeight }, isRtl(), MORE_GAP, false));
  }, [anchor]);
  return createPortal(
    <div
      ref={menu}
      className="ai-more-menu"
      role="menu"
      style={{ left: spot?.left ?? 0, top: spot?.top ?? 0, visibility: spot ? "visible" : "hidden" }}
      onMouseDown={keep}
    >
      {actions.map((action) => (
        <button
          key={action.id}
          type="button"
          role="menuitem"
          tabIndex={-1}
          className="ai-more-row"
          data-action={action.id}
          title={actionHint(action) || actionName(action)}
          onMouseDown={keep}
          onClick={() => {
            close();
            run(action);
          }}
        >
          <Icon id={action.icon} />
          <span>{actionName(action)}</span>
        </button>
      ))}
    </div>,
    document.body,
  );
}

/** The bar's group, placed after the formatting buttons (with a rule first unless `divider` is off). */
export function AiBarGroup({ actions, limit, run, divider = true }: AiBarProps & { divider?: boolean }) {
  const shown = barActions(actions, limit);
  const rest = moreActions(actions, limit);
  const [open, setOpen] = useState(false);
  const openAtPress = useOpenAtPress(open);
  const more = useRef<HTMLButtonElement>(null);
  return (
    <div className="ai-bar-group" role="group" aria-label={t("ui.aiMenu")} onMouseDown={keep}>
      {divider && <span className="format-divider" aria-hidden="true" />}
      {shown.map((action) => (
        <button
          key={action.id}
          type="button"
          className="ai-bar-button"
          data-action={action.id}
          title={actionHint(action) || actionName(action)}
          onMouseDown={keep}
          onClick={() => run(action)}
        >
          <Icon id={action.icon} />
          <span>{actionName(action)}</span>
        </button>
      ))}
      {rest.length > 0 && (
        <button
          ref={more}
          type="button"
          className="ai-bar-button ai-more"
          aria-haspopup="menu"
          aria-expanded={open}
          onMouseDown={keep}
          onClick={() => setOpen(!openAtPress())}
        >
          <span>{t("ui.aiMore")}</span>
          <ListChevron />
        </button>
      )}
      {open && more.current && <MoreMenu actions={rest} anchor={more.current} run={run} close={() => setOpen(false)} />}
    </div>
  );
}

/** The same group as a compact toolbar of its own. */
export function AiBar({ actions, limit, run }: AiBarProps) {
  return (
    <div className="ai-bar" role="toolbar" aria-label={t("ui.aiMenu")}>
      <AiBarGroup actions={actions} limit={limit} run={run} divider={false} />
    </div>
  );
}
