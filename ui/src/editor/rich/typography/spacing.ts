/**
 * The air between CJK characters and Latin letters or figures, and the squeeze
 * of two half-square punctuation marks in a row, drawn where the web engine
 * cannot set them itself (or, for Japanese, always: its quarter em is not the
 * engine's eighth). The air is a margin at the end of the character before
 * the boundary, whichever side that is, so a line that wraps there starts
 * flush.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey } from "@milkdown/kit/prose/state";
import { Decoration } from "@milkdown/kit/prose/view";
import { ENGINE_AIR, languageRules } from "../../../typography/languages";
import { readBlock, remembered, type Member } from "./family";

export const AUTOSPACE = "pm-autospace";
export const SQUEEZE = "pm-squeeze";

/** What the engine cannot do itself, asked once when the view is built. */
export interface EngineLacks {
  /** `text-autospace: normal` is not supported. */
  autospace: boolean;
  /** `text-spacing-trim: space-first` is not supported. */
  trim: boolean;
}

/** What the engine lacks, by its style support test; an engine that cannot be asked lacks both. */
export function engineLacks(): EngineLacks {
  const supports = (property: string, value: string) => {
    try {
      return typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports(property, value);
    } catch {
      return false;
    }
  };
  return { autospace: !supports("text-autospace", "normal"), trim: !supports("text-spacing-trim", "space-first") };
}

/** What a language wants drawn. */
export interface Wanted {
  air: boolean;
  squeeze: boolean;
}

const SQUEEZING = /^(ja|zh-(hans|cn|sg))/i;

/** What is drawn for a language on an engine lacking what `lacks` says: nothing for a language without CJK-Latin air. */
export function wanted(lang: string, lacks: EngineLacks): Wanted {
  const air = languageRules(lang)?.autospace;
  if (!air) return { air: false, squeeze: false };
  return { air: lacks.autospace || air.width !== ENGINE_AIR, squeeze: lacks.trim && SQUEEZING.test(lang) };
}

/** Where a run needs air or a squeeze: the UTF-16 range of the character that gets the class. */
export interface Spacing {
  from: number;
  to: number;
  class: typeof AUTOSPACE | typeof SQUEEZE;
}

const IDEOGRAPH = 1;
const ALPHA = 2;
const NEUTRAL = 0;
const SCRIPTED = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;
const LETTER = /[\p{Script=Latin}\p{Script=Greek}\p{Script=Cyrillic}]/u;
const IS_LETTER = /\p{L}/u;

function classOf(cp: number, char: string): number {
  if (cp < 0x80) return (cp >= 0x30 && cp <= 0x39) || (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a) ? ALPHA : NEUTRAL;
  // Most CJK text is the common ideographs: no script lookup for them.
  if (cp >= 0x4e00 && cp <= 0x9fff) return IDEOGRAPH;
  if (cp >= 0xff00 && cp <= 0xffef) return NEUTRAL;
  if (cp === 0x30fc || SCRIPTED.test(char)) return IDEOGRAPH;
  if (LETTER.test(char) && IS_LETTER.test(char)) return ALPHA;
  return NEUTRAL;
}

const OPENING = new Set([..."「『（【《〈〔〖"].map((c) => c.codePointAt(0)!));
const CLOSING = new Set([..."」』）】》〉〕〗、。，"].map((c) => c.codePointAt(0)!));

/** The air and squeezes a block's text needs, in text order. */
export function spacing(text: string, want: Wanted): Spacing[] {
  const out: Spacing[] = [];
  if (!want.air && !want.squeeze) return out;
  let previousClass = NEUTRAL;
  let previousCp = -1;
  let previousAt = 0;
  let previousEnd = 0;
  for (let at = 0; at < text.length; ) {
    const cp = text.codePointAt(at)!;
    const end = at + (cp > 0xffff ? 2 : 1);
    const kind = classOf(cp, text.slice(at, end));
    if (want.air && kind !== NEUTRAL && previousClass !== NEUTRAL && kind !== previousClass) {
      out.push({ from: previousAt, to: previousEnd, class: AUTOSPACE });
    }
    if (want.squeeze && (OPENING.has(cp) || CLOSING.has(cp)) && (OPENING.has(previousCp) || CLOSING.has(previousCp))) {
      // An opening bracket and a closing mark already touch.
      if (!(OPENING.has(previousCp) && CLOSING.has(cp))) out.push({ from: at, to: end, class: SQUEEZE });
    }
    previousClass = kind;
    previousCp = cp;
    previousAt = at;
    previousEnd = end;
    at = end;
  }
  return out;
}

export interface SpacingInputs {
  language: string;
  want: Wanted;
}

// Shared by every decoration of the kind: the view only reads them.
const AIR_ATTRS = { class: AUTOSPACE };
const SQUEEZE_ATTRS = { class: SQUEEZE };

export const cjkSpacingKey = new PluginKey("kavelu-cjk-spacing");

/** The CJK spacing member, told once what the engine lacks and asked the language on every transaction. */
export function cjkSpacing(lacks: EngineLacks, language: () => string): Member<SpacingInputs> {
  const made = remembered((lang: string): SpacingInputs => ({ language: lang, want: wanted(lang, lacks) }));
  return {
    key: cjkSpacingKey,
    inputs: () => made(language()),
    same: (a, b) => a.language === b.language && a.want.air === b.want.air && a.want.squeeze === b.want.squeeze,
    draws: (inputs) => inputs.want.air || inputs.want.squeeze,
    block: (node: ProseNode, pos, inputs) => {
      const text = readBlock(node);
      return spacing(text, inputs.want).map((s) => Decoration.inline(pos + 1 + s.from, pos + 1 + s.to, s.class === AUTOSPACE ? AIR_ATTRS : SQUEEZE_ATTRS));
    },
  };
}
