import { useLayoutEffect, useRef, useState } from "react";
import { composing } from "../services/keyboard";
import { t } from "../i18n/translate";

const EXTENSION = /\.(md|markdown|mdown|txt)$/i;

/** A name without a final ".md", ".markdown", ".mdown" or ".txt", in any case. */
export function stem(name: string): string {
  return name.replace(EXTENSION, "");
}

export interface RenameFieldProps {
  name: string;
  /** Called with the wanted name; rejects with the reason when it cannot be used. */
  rename: (name: string) => Promise<void>;
  done: () => void;
  cancel?: () => void;
  /** A name that is not a file's: shown whole, committed even when unchanged. */
  plain?: boolean;
  label?: string;
  maxLength?: number;
}

/** Renaming in place: the field stands where the name is shown and keeps every key to itself. */
export function RenameField({ name, rename, done, cancel = done, plain = false, label, maxLength }: RenameFieldProps) {
  const start = plain ? name : stem(name);
  const [text, setText] = useState(start);
  const [invalid, setInvalid] = useState(false);
  const settled = useRef(false);
  const field = useRef<HTMLInputElement>(null);

  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const commit = async () => {
    if (settled.current) return;
    const wanted = text.trim();
    if (!wanted || (!plain && wanted === start)) {
      settled.current = true;
      done();
      return;
    }
    settled.current = true;
    try {
      await rename(wanted);
      done();
    } catch {
      settled.current = false;
      setInvalid(true);
    }
  };

  const stop = (event: React.SyntheticEvent) => event.stopPropagation();
  return (
    <input
      ref={field}
      className="rename-field"
      aria-label={label ?? t("ui.rename")}
      aria-invalid={invalid || undefined}
      value={text}
      maxLength={maxLength}
      size={Math.max(6, [...text].length + 1)}
      onChange={(event) => {
        setText(event.target.value);
        setInvalid(false);
      }}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (composing(event.nativeEvent)) return;
        if (event.key === "Enter") {
          event.preventDefault();
          void commit();
        } else if (event.key === "Escape") {
          event.preventDefault();
          settled.current = true;
          cancel();
        }
      }}
      onBlur={() => {
        if (settled.current) return;
        if (invalid) {
          settled.current = true;
          done();
        } else void commit();
      }}
      onPointerDown={stop}
      onClick={stop}
      onDoubleClick={stop}
      onMouseDown={stop}
    />
  );
}
