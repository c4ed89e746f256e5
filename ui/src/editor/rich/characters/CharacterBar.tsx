/**
 * The chooser of characters a keyboard lacks, at the caret: the document's
 * language's own first, filtered by typing their English Unicode names. It is
 * measured before it is painted and opens 6 px under the caret's line, or
 * above it near the window's bottom; it keeps the caret (`data-keeps-caret`)
 * so a pending request for the document's caret does not pull the focus out.
 */
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { useDismiss } from "../../../components/dismiss";
import { documentLanguage } from "../../../i18n/document";
import { t } from "../../../i18n/translate";
import { composing } from "../../../services/keyboard";
import type { WritingDialogProps } from "../dialogs";
import { characters, filterCharacters, type Character } from "./table";

/** Between the caret's line and the chooser. */
export const CHOOSER_GAP = 6;
/** Kept from the window's edges. */
export const CHOOSER_EDGE = 8;

/** Where the chooser goes for a caret's line and its own size, inside a window of `width` × `height`. */
export function chooserPlace(
  caret: { left: number; top: number; bottom: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  let top = caret.bottom + CHOOSER_GAP;
  if (top + size.height > window.height - CHOOSER_EDGE) top = Math.max(CHOOSER_EDGE, caret.top - CHOOSER_GAP - size.height);
  const left = Math.max(CHOOSER_EDGE, Math.min(caret.left, window.width - size.width - CHOOSER_EDGE));
  return { left, top };
}

/** Puts a character in place of the selection, in one transaction scrolled into view. */
export function insertCharacter(view: EditorView, text: string): void {
  const { from, to } = view.state.selection;
  view.dispatch(view.state.tr.insertText(text, from, to).scrollIntoView());
}

export interface CharacterBarProps {
  view: EditorView;
  /** The document's language tag. */
  language: string;
  close(): void;
}

export function CharacterBar({ view, language, close }: CharacterBarProps) {
  const all = useMemo(() => characters(language), [language]);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const shown = filterCharacters(all, query);

  const leave = () => {
    close();
    view.focus();
  };
  useDismiss(true, bar, leave, { own: true });

  useLayoutEffect(() => {
    const element = bar.current;
    if (!element) return;
    let caret = { left: CHOOSER_EDGE, top: CHOOSER_EDGE, bottom: CHOOSER_EDGE };
    try {
      caret = view.coordsAtPos(view.state.selection.head);
    } catch {
      // A caret the page cannot place keeps the chooser at the window's corner.
    }
    const size = element.getBoundingClientRect();
    setPlace(chooserPlace(caret, { width: size.width, height: size.height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [shown.length, view]);

  useLayoutEffect(() => {
    // Once placed, after the palette that ran the command has handed the caret to the text.
    if (place) requestAnimationFrame(() => field.current?.focus());
  }, [place !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const insert = (character: Character | undefined) => {
    if (!character) return;
    insertCharacter(view, character.text);
    leave();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (composing(event.nativeEvent)) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (shown.length === 0) return;
      setActive((index) => (index + (event.key === "ArrowDown" ? 1 : -1) + shown.length) % shown.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      insert(shown[active]);
    }
  };

  return (
    <div
      ref={bar}
      className="character-bar"
      data-keeps-caret=""
      style={place ? { left: place.left, top: place.top } : { visibility: "hidden", left: 0, top: 0 }}
    >
      <input
        ref={field}
        className="character-filter"
        type="text"
        value={query}
        aria-label={t("ui.insertCharacter")}
        aria-controls="character-options"
        spellCheck={false}
        onChange={(event) => {
          setQuery(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div id="character-options" className="character-options" role="listbox" aria-label={t("ui.insertCharacter")}>
        {shown.map((character, index) => (
          <button
            key={character.text}
            type="button"
            role="option"
            aria-selected={index === active}
            data-active={index === active ? "" : undefined}
            title={character.name}
            aria-label={character.name}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => insert(character)}
          >
            {character.label ?? character.text}
          </button>
        ))}
      </div>
    </div>
  );
}

/** The chooser as the writing view's "character" dialog. */
export function CharacterDialog({ controller, close }: WritingDialogProps) {
  return <CharacterBar view={controller.view} language={documentLanguage(controller.session.info)} close={close} />;
}
