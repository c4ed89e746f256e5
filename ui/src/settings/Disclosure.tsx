/**
 * A fold of the settings page. A named fold remembers in the page's local
 * storage whether it was left open ("kavelu.settings." and its name, holding
 * "open" while open, removed when closed); a fold without a name always starts
 * closed. The content of a closed fold is not built.
 */
import { useId, useState, type ReactNode } from "react";

/** The local-storage key of a fold's state. */
export const FOLD_PREFIX = "kavelu.settings.";

/** Whether a fold starts open: only when its entry reads exactly "open"; an unreadable storage counts as closed. */
export function foldOpen(name: string): boolean {
  try {
    return localStorage.getItem(FOLD_PREFIX + name) === "open";
  } catch {
    return false;
  }
}

/** Records a fold's state; a storage that refuses the write changes nothing else. */
export function rememberFold(name: string, open: boolean): void {
  try {
    if (open) localStorage.setItem(FOLD_PREFIX + name, "open");
    else localStorage.removeItem(FOLD_PREFIX + name);
  } catch {
    // Private or full storage: the fold still opens and closes, and forgets.
  }
}

export interface DisclosureProps {
  /** The fold's name, under which its state is kept; none keeps nothing. */
  name?: string;
  label: ReactNode;
  className?: string;
  children: ReactNode | (() => ReactNode);
}

export function Disclosure({ name, label, className, children }: DisclosureProps) {
  const [open, setOpen] = useState(() => (name ? foldOpen(name) : false));
  const id = useId();
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (name) rememberFold(name, next);
  };
  return (
    <div className={`disclosure${className ? ` ${className}` : ""}`} data-fold={name} data-open={open ? "" : undefined}>
      <button type="button" className="disclosure-toggle" aria-expanded={open} aria-controls={open ? id : undefined} onClick={toggle}>
        <span className="disclosure-mark" aria-hidden="true">
          ▸
        </span>
        {label}
      </button>
      {open && (
        <div className="disclosure-content" id={id}>
          {typeof children === "function" ? children() : children}
        </div>
      )}
    </div>
  );
}
