/**
 * A bar of the writing view's format commands: the format row across the top
 * of the pane ("row"), the formats of the selection bar ("selection") and the
 * table's operations in its handle cluster ("table"). The bar holds no
 * commands of its own: it shows the subset of the command list its variant
 * takes and calls each command's `run`. Pressing a button never moves the
 * selection the command is about to act on.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Command, FormatScope } from "../../../commands/command";
import { formatAccelerator } from "../../../commands/accelerator";
import { isBlockStyle } from "../../../commands/formatCatalog";
import { ALERT_TITLES, type AlertKind } from "../../../document/alerts";
import { useDismiss } from "../../../components/dismiss";
import { visibleFirst } from "../../../components/visibleName";
import { t } from "../../../i18n/translate";
import { onMac } from "../../../services/bridge";

export type BarVariant = "row" | "selection" | "table";

/** How long the copy button shows its check mark. */
export const CONFIRM_MS = 1200;
/** How long the quote button is held for the alert menu. */
export const LONG_PRESS_MS = 500;

const SCOPES: Record<BarVariant, readonly FormatScope[]> = {
  row: ["history", "inline", "block"],
  selection: ["inline"],
  table: ["table"],
};

/** The commands a bar thinly ruled before, so the table's operations read as aligning, inserting and deleting. */
const DIVIDED = new Set(["format.rowBefore", "format.deleteRow"]);
const ALERTS = ["format.alert.note", "format.alert.tip", "format.alert.important", "format.alert.warning", "format.alert.caution", "format.alert.none"];

/** Whether a command has a mark of its own to show (a command shows its label as its mark when it has none). */
function hasMark(command: Command): boolean {
  return !!command.glyph && command.glyph !== command.label;
}

/** The buttons a variant shows, in the list's order. */
export function barCommands(commands: readonly Command[], variant: BarVariant): Command[] {
  const scopes = SCOPES[variant];
  return commands.filter(
    (c) => c.scope !== undefined && scopes.includes(c.scope) && !isBlockStyle(c) && (variant !== "table" || hasMark(c)),
  );
}

function tooltip(command: Command): string {
  return command.accelerator ? `${command.label} (${formatAccelerator(command.accelerator, onMac())})` : command.label;
}

function keepSelection(event: { preventDefault(): void }) {
  event.preventDefault();
}

/** One command as a button. */
export function CommandButton({ command }: { command: Command }) {
  return (
    <button
      type="button"
      className="format-button"
      data-command={command.id}
      title={tooltip(command)}
      aria-label={visibleFirst(command.glyph ?? command.label, command.label)}
      aria-pressed={command.active === undefined ? undefined : command.active}
      disabled={command.disabled}
      onMouseDown={keepSelection}
      onClick={() => command.run()}
    >
      {command.glyph ?? command.label}
    </button>
  );
}

export interface CopyButtonProps {
  label: string;
  disabled?: boolean;
  /** Attributes that mark the button for its caller (`data-handle`, `data-link-action`). */
  attributes?: Record<string, string>;
  /** The copy; answers whether it worked. */
  copy(): Promise<boolean>;
  children?: ReactNode;
}

/** A copy button that answers a copy that worked with a check mark for `CONFIRM_MS`. */
export function CopyButton({ label, disabled, attributes, copy, children }: CopyButtonProps) {
  const [done, setDone] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <button
      type="button"
      className="format-button copy-button"
      title={label}
      aria-label={label}
      disabled={disabled}
      data-copied={done ? "" : undefined}
      {...attributes}
      onMouseDown={keepSelection}
      onClick={() => {
        void copy().then((worked) => {
          if (!worked) return;
          clearTimeout(timer.current);
          setDone(true);
          timer.current = setTimeout(() => setDone(false), CONFIRM_MS);
        });
      }}
    >
      {done ? "✓" : (children ?? "⧉")}
    </button>
  );
}

/** The quote button: a click quotes; held for `LONG_PRESS_MS`, or clicked with Alt, it opens the alert menu. */
function QuoteButton({ command, commands }: { command: Command; commands: readonly Command[] }) {
  const [open, setOpen] = useState(false);
  const hold = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const held = useRef(false);
  const menu = useRef<HTMLDivElement>(null);
  const alerts = ALERTS.map((id) => commands.find((c) => c.id === id)).filter((c): c is Command => !!c);
  useDismiss(open, menu, () => setOpen(false));
  useEffect(() => () => clearTimeout(hold.current), []);
  const cancel = () => clearTimeout(hold.current);
  return (
    <span className="quote-anchor">
      <button
        type="button"
        className="format-button"
        data-command={command.id}
        title={tooltip(command)}
        aria-label={visibleFirst(command.glyph ?? command.label, command.label)}
        aria-pressed={command.active ?? false}
        aria-haspopup={alerts.length > 0 ? "menu" : undefined}
        aria-expanded={alerts.length > 0 ? open : undefined}
        disabled={command.disabled}
        onMouseDown={(event) => {
          event.preventDefault();
          held.current = false;
          if (event.button !== 0 || alerts.length === 0) return;
          cancel();
          hold.current = setTimeout(() => {
            held.current = true;
            setOpen(true);
          }, LONG_PRESS_MS);
        }}
        onMouseUp={cancel}
        onMouseLeave={cancel}
        onClick={(event) => {
          cancel();
          if (held.current) {
            held.current = false;
            return;
          }
          if (event.altKey && alerts.length > 0) setOpen(true);
          else command.run();
        }}
      >
        {command.glyph ?? command.label}
      </button>
      {open && (
        <div ref={menu} className="alert-menu" role="menu">
          {alerts.map((alert) => (
            <button
              key={alert.id}
              type="button"
              role="menuitemradio"
              aria-checked={alert.active ?? false}
              data-command={alert.id}
              disabled={alert.disabled}
              onMouseDown={keepSelection}
              onClick={() => {
                setOpen(false);
                alert.run();
              }}
            >
              {alertLabel(alert)}
            </button>
          ))}
        </div>
      )}
    </span>
  );
}

/** An alert command in the quote button's menu is called by the alert's title alone. */
function alertLabel(command: Command): string {
  const kind = command.id.slice("format.alert.".length);
  return Object.hasOwn(ALERT_TITLES, kind) ? t(ALERT_TITLES[kind as AlertKind]) : command.label;
}

/** The paragraph and heading commands as one select, showing the active one. */
function BlockStyle({ styles }: { styles: readonly Command[] }) {
  const active = styles.find((c) => c.active) ?? styles[0]!;
  return (
    <select
      className="block-style"
      aria-label={t("ui.blockStyle")}
      value={active.id}
      disabled={styles.every((c) => c.disabled)}
      onChange={(event) => styles.find((c) => c.id === event.target.value)?.run()}
    >
      {styles.map((style) => (
        <option key={style.id} value={style.id} disabled={style.disabled}>
          {style.keywords ?? style.label}
        </option>
      ))}
    </select>
  );
}

export interface FormatToolbarProps {
  commands: readonly Command[];
  variant: BarVariant;
  visible: boolean;
  /** The copy button's action, answering whether it worked; no button without one. */
  copy?: () => Promise<boolean>;
  /** The copy button's command ("format.copy"), for its label and availability. */
  copyCommand?: Command;
  trailing?: ReactNode;
}

/** The bar; nothing when it has no button and no block style to show. */
export function FormatToolbar({ commands, variant, visible, copy, copyCommand, trailing }: FormatToolbarProps) {
  const shown = barCommands(commands, variant);
  const styles = variant === "table" ? [] : commands.filter(isBlockStyle);
  if (shown.length === 0 && styles.length === 0 && !trailing) return null;
  const history = shown.filter((c) => c.scope === "history");
  const rest = shown.filter((c) => c.scope !== "history");
  return (
    <div
      className="format-bar"
      role="toolbar"
      aria-label={t("ui.formatToolbar")}
      data-variant={variant}
      data-compact={variant === "row" ? undefined : ""}
      data-visible={visible ? "" : undefined}
      hidden={!visible}
      onMouseDown={(event) => {
        // The bar's own blank space never takes the caret from the text.
        if (event.target === event.currentTarget) event.preventDefault();
      }}
    >
      {history.map((command) => (
        <CommandButton key={command.id} command={command} />
      ))}
      {styles.length > 0 && <BlockStyle styles={styles} />}
      {rest.map((command) => (
        <span key={command.id} className="format-slot">
          {DIVIDED.has(command.id) && <span className="format-divider" aria-hidden="true" />}
          {command.id === "format.blockquote" ? <QuoteButton command={command} commands={commands} /> : <CommandButton command={command} />}
        </span>
      ))}
      {copy && (
        <>
          <span className="format-divider" aria-hidden="true" />
          <CopyButton label={copyCommand?.label ?? t("ui.copy")} disabled={copyCommand?.disabled} copy={copy} attributes={{ "data-command": "format.copy" }} />
        </>
      )}
      {trailing}
    </div>
  );
}
