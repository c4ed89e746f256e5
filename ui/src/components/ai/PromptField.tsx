/**
 * An action's prompt: a box four lines high and a menu of the variables it
 * may hold. Choosing one puts it in place of the selection and gives the
 * box the focus back with the caret after it.
 */
import { useRef, useState } from "react";
import { createPortal } from "react-dom";
import { AI_VARIABLES, variableHint } from "../../ai/prompt";
import { t } from "../../i18n/translate";
import { ContextMenu } from "../ContextMenu";

/** Below the button, its menu. */
export const MENU_GAP = 4;

export interface PromptFieldProps {
  value: string;
  onChange: (value: string) => void;
  onLeave: () => void;
  id?: string;
}

export function PromptField({ value, onChange, onLeave, id }: PromptFieldProps) {
  const box = useRef<HTMLTextAreaElement>(null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const insert = (variable: string) => {
    const element = box.current;
    if (!element) return;
    const text = `{${variable}}`;
    const from = element.selectionStart ?? element.value.length;
    const to = element.selectionEnd ?? from;
    onChange(element.value.slice(0, from) + text + element.value.slice(to));
    requestAnimationFrame(() => {
      element.focus();
      element.setSelectionRange(from + text.length, from + text.length);
    });
  };
  return (
    <div className="ai-prompt">
      <textarea id={id} ref={box} rows={4} dir="auto" value={value} onChange={(event) => onChange(event.target.value)} onBlur={onLeave} />
      <button
        type="button"
        className="ai-insert-variable"
        onMouseDown={(event) => event.preventDefault()}
        onClick={(event) => {
          const rect = event.currentTarget.getBoundingClientRect();
          setMenu({ x: rect.left, y: rect.bottom + MENU_GAP });
        }}
      >
        {t("ui.aiInsertVariable")}
      </button>
      {menu &&
        createPortal(
          <ContextMenu
            at={menu}
            groups={[AI_VARIABLES.map((variable) => ({ id: variable, label: `{${variable}}  ${variableHint(variable)}`, run: () => insert(variable) }))]}
            close={() => setMenu(null)}
          />,
          document.body,
        )}
    </div>
  );
}
