/**
 * The block aids every writing editor carries: the active-block and
 * blank-line marks, the caret after a block that fills the column, and the
 * folded look of a block carried by its handle.
 */
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { dragSource } from "../drop/carried";
import { activeBlock } from "./activeBlock";
import { blankLines } from "./blankLines";
import { blockEnd } from "./blockEnd";

export const blockAids: MilkdownPlugin[] = [activeBlock, blankLines, ...blockEnd, dragSource].flat();
