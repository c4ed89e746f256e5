/**
 * A paragraph written in another CJK language than the document's is marked
 * with its own `lang`, so it is set in that language's faces: a Japanese
 * headline in a Chinese digest gets a face with kana, and the whole line is
 * drawn by one face. The counts decide only with at least two characters and
 * one in a hundred of the block's CJK characters, so one stray kana among two
 * hundred Han characters changes nothing.
 */
import { PluginKey } from "@milkdown/kit/prose/state";
import { Decoration } from "@milkdown/kit/prose/view";
import { blockLanguage } from "../../../typography/blockLanguage";
import type { Member } from "./family";

export { blockLanguage };

export interface BlockLanguageInputs {
  language: string;
  chinese: "zh-Hans" | "zh-Hant";
}

export const blockLanguagesKey = new PluginKey("kavelu-block-language");

/** The block-language member, always on; it reads the document's and the interface's languages. */
export function blockLanguages(language: () => string, interfaceLanguage: () => string): Member<BlockLanguageInputs> {
  return {
    key: blockLanguagesKey,
    inputs: () => ({ language: language(), chinese: interfaceLanguage() === "zh-TW" ? "zh-Hant" : "zh-Hans" }),
    same: (a, b) => a.language === b.language && a.chinese === b.chinese,
    draws: () => true,
    block: (node, pos, inputs) => {
      const lang = blockLanguage(node.textContent, inputs.language, inputs.chinese);
      return lang ? [Decoration.node(pos, pos + node.nodeSize, { lang })] : [];
    },
  };
}
