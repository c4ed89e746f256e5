/**
 * A field for a secret (an API key, a proxy password). It is uncontrolled
 * and never filled from what is stored: its text stays out of the page's
 * state and attributes, and only the placeholder says that one is stored.
 * Leaving it with text hands the text to `onLeave`; the page that owns the
 * field empties it through `field` once the text is saved, or hands back
 * why it could not be saved as `error`, which shows under the field. The
 * field takes its row's width, as wide as the fields around it, with the
 * Remove button beside it when a secret is stored.
 */
import type { RefObject } from "react";
import { t } from "../../i18n/translate";

export type SecretFieldProps = {
  id: string;
  label: string;
  field: RefObject<HTMLInputElement | null>;
  placeholder: string;
  /** A secret is stored: the Remove button shows. */
  stored: boolean;
  removeLabel: string;
  onLeave: (text: string) => void;
  onRemove: () => void;
  /** Told on every keystroke whether the field holds text. */
  onTyping?: (typing: boolean) => void;
  spellCheck?: boolean;
  /** Why the text left in the field was not saved. */
  error?: string | null;
};

export function SecretField(props: SecretFieldProps) {
  const { id, field, onLeave, onTyping, error } = props;
  const errorId = `${id}-error`;
  return (
    <div className="ai-field">
      <label htmlFor={id}>{props.label}</label>
      <div className="ai-row">
        <input
          id={id}
          ref={field}
          className="ai-grow"
          type="password"
          autoComplete="off"
          spellCheck={props.spellCheck}
          placeholder={props.placeholder}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          onInput={onTyping && ((event) => onTyping((event.target as HTMLInputElement).value !== ""))}
          onBlur={() => {
            const text = field.current?.value ?? "";
            if (text !== "") onLeave(text);
          }}
        />
        {props.stored && (
          <button type="button" aria-label={props.removeLabel} onClick={props.onRemove}>
            {t("ui.remove")}
          </button>
        )}
      </div>
      {error && (
        <span id={errorId} className="ai-warning" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}
