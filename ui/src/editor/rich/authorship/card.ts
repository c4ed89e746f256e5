/**
 * The card that says when the assistant wrote a marked sentence: after the
 * pointer rests 400 ms on one, "Inserted by AI · {date}" with the day in the
 * interface language and the calendar of the document's language, under the
 * line the pointer is on (above it near the window's bottom). Leaving the
 * text, pressing, typing or scrolling hides it. Nothing is shown while the
 * shell hides the marks (`data-hide-authorship`), and never during a
 * composition.
 */
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { formatDay } from "../../../i18n/format";
import { languageRules } from "../../../typography/languages";
import { placeCard } from "../hoverCard";
import { AUTHORSHIP, spanAt } from "./marks";

/** How long the pointer rests on a marked sentence before its card shows (the footnote card's delay). */
export const CARD_DELAY = 400;
/** The shell's attribute while the writer's setting hides the marks. */
export const HIDE_AUTHORSHIP = "data-hide-authorship";

/** The card's text for a span written at `at`, in the calendar of `documentLanguage`. */
export function cardText(at: number, documentLanguage: string, now = Date.now()): string {
  const calendar = languageRules(documentLanguage)?.calendar;
  const date = formatDay(at, now, calendar && calendar !== "gregory" ? calendar : undefined);
  return t("ui.aiInsertedAt", { date });
}

/** The box of the line of `element` the point is on, else the element's own. */
function lineBox(element: HTMLElement, y: number): DOMRect {
  const rects = [...element.getClientRects()];
  return rects.find((r) => y >= r.top && y <= r.bottom) ?? element.getBoundingClientRect();
}

export const authorshipCardKey = new PluginKey("kavelu-authorship-card");

/** The card's plug-in; `language` gives the document's language. */
export function authorshipCard(language: () => string): Plugin {
  let card: HTMLElement | null = null;
  let over: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let view: EditorView | null = null;

  const hide = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    over = null;
    if (card) card.hidden = true;
  };
  const made = (): HTMLElement => {
    if (!card) {
      card = document.createElement("div");
      card.className = "authorship-card";
      card.setAttribute("role", "tooltip");
      card.hidden = true;
      document.body.append(card);
    }
    return card;
  };
  const show = (target: HTMLElement, y: number) => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      if (!view || view.composing || !target.isConnected) return;
      let pos: number;
      try {
        pos = view.posAtDOM(target, 0);
      } catch {
        return;
      }
      const span = spanAt(view.state, pos);
      if (!span) return;
      const element = made();
      element.textContent = cardText(span.at, language());
      element.hidden = false;
      placeCard(element, lineBox(target, y));
    }, CARD_DELAY);
  };
  const onScroll = () => hide();

  return new Plugin({
    key: authorshipCardKey,
    props: {
      handleDOMEvents: {
        mousemove(editorView, event) {
          const source = event.target as HTMLElement | null;
          const hidden = (editorView.dom as HTMLElement).closest(`[${HIDE_AUTHORSHIP}]`) !== null;
          const target = hidden ? null : (source?.closest?.(`[${AUTHORSHIP}]`) as HTMLElement | null);
          if (!target || !(editorView.dom as HTMLElement).contains(target)) {
            if (over) hide();
            return false;
          }
          if (target === over) return false;
          hide();
          over = target;
          show(target, event.clientY);
          return false;
        },
        mouseleave() {
          hide();
          return false;
        },
        mousedown() {
          hide();
          return false;
        },
        keydown() {
          hide();
          return false;
        },
      },
    },
    view(built) {
      view = built;
      window.addEventListener("scroll", onScroll, true);
      return {
        destroy() {
          hide();
          window.removeEventListener("scroll", onScroll, true);
          card?.remove();
          card = null;
          view = null;
        },
      };
    },
  });
}
