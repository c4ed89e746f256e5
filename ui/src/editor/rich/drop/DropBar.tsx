/**
 * The question asked about a dropped code file: a link to it, a code block
 * of its text, or the file in a tab. While it is up it is the only thing
 * that can be used: its first button holds the focus, the arrows and Tab
 * step between its buttons, and Escape, a press elsewhere or the window
 * losing the focus cancel it.
 */
import { useEffect, useReducer, useRef, type KeyboardEvent } from "react";
import { t } from "../../../i18n/translate";
import { middleEllipsis } from "../../../i18n/columns";
import { useDismiss } from "../../../components/dismiss";
import type { DropTarget } from "./target";

/** The most characters of a file name the bar shows before shortening it in the middle. */
export const BAR_NAME = 28;

export function DropBar({ target }: { target: DropTarget }) {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEffect(() => target.subscribe(tick), [target]);
  const bar = useRef<HTMLDivElement>(null);
  const choice = target.choice;
  useDismiss(choice !== null, bar, () => target.cancel(), { own: true });

  useEffect(() => {
    if (!choice) return;
    bar.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
  }, [choice]);

  if (!choice) return null;
  const names = choice.items.map((item) => item.name);
  const label = names.length === 1
    ? t("ui.dropImport", { name: middleEllipsis(names[0]!, BAR_NAME) })
    : t("ui.dropImportMany", { count: names.length });
  const needsDesktop = choice.linkable ? undefined : t("ui.dropNeedsDesktop");

  const step = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight" && event.key !== "Tab") return;
    event.preventDefault();
    const buttons = [...(bar.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
    if (buttons.length < 2) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const back = event.key === "ArrowLeft" || (event.key === "Tab" && event.shiftKey);
    buttons[(at + (back ? buttons.length - 1 : 1)) % buttons.length]!.focus();
  };

  return (
    <div
      ref={bar}
      className="drop-bar"
      role="toolbar"
      aria-label={label}
      style={{ top: choice.top, insetInlineStart: choice.left, maxWidth: choice.width || undefined }}
      onKeyDown={step}
    >
      <span className="drop-bar-label" title={names.join("\n")}>{label}</span>
      <button type="button" data-drop-action="link" disabled={!choice.linkable} title={needsDesktop} onClick={() => target.asLinks()}>
        {t("ui.dropAsLink")}
      </button>
      <button
        type="button"
        data-drop-action="code"
        disabled={choice.tooLarge}
        title={choice.tooLarge ? t("ui.dropTooLarge") : undefined}
        onClick={() => target.asCode()}
      >
        {t("ui.dropAsCode")}
      </button>
      <button type="button" data-drop-action="open" disabled={!choice.linkable} title={needsDesktop} onClick={() => target.asTabs()}>
        {t("ui.dropOpen")}
      </button>
    </div>
  );
}
