/**
 * The overlay's key map: what a key stroke asks for. Every toolbar button has
 * one of these keys, and the tools and inks answer to the physical keys too,
 * so they work on a keyboard layout whose letters are not Latin.
 */

/** The tools, in the toolbar's order. */
export type Tool = "select" | "rect" | "ellipse" | "arrow" | "pen" | "text" | "mosaic";
export const TOOLS: readonly Tool[] = ["select", "rect", "ellipse", "arrow", "pen", "text", "mosaic"];
/** The letter of each tool. */
export const TOOL_KEYS: Readonly<Record<Tool, string>> = { select: "V", rect: "R", ellipse: "O", arrow: "A", pen: "P", text: "T", mosaic: "M" };

export type ShotOutput = "clipboard" | "file" | "insert";

export type ShotAction =
  | { kind: "tool"; tool: Tool }
  | { kind: "colour"; index: number }
  | { kind: "step"; direction: -1 | 1 }
  | { kind: "nudge"; key: string; shift: boolean }
  | { kind: "undo" | "redo" | "delete" | "escape" | "primary" | "copy" | "save" };

/** The parts of a key event that count. */
export interface Stroke {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const TOOL_OF = new Map<string, Tool>(Object.entries(TOOL_KEYS).map(([tool, letter]) => [letter, tool as Tool]));
const ARROWS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);

/** A Latin letter, digit or bracket as typed (upper-cased); else the physical key's; else the key's own name. */
function readKey(stroke: Stroke): string {
  if (/^[A-Za-z0-9[\]]$/.test(stroke.key)) return stroke.key.toUpperCase();
  const physical = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(stroke.code);
  if (physical) return physical[1] ?? physical[2]!;
  if (stroke.code === "BracketLeft") return "[";
  if (stroke.code === "BracketRight") return "]";
  return stroke.key;
}

/** What the stroke asks for, or null. Ctrl, or the system key, is the command modifier. */
export function shotAction(stroke: Stroke): ShotAction | null {
  if (stroke.key === "Escape") return { kind: "escape" };
  const key = readKey(stroke);
  const command = stroke.ctrlKey || stroke.metaKey;
  if (command && !stroke.altKey) {
    if (key === "Z") return { kind: stroke.shiftKey ? "redo" : "undo" };
    if (stroke.shiftKey) return null;
    if (key === "C") return { kind: "copy" };
    if (key === "S") return { kind: "save" };
  }
  if (command || stroke.altKey) return null;
  if (key === "Enter") return { kind: "primary" };
  if (key === "Delete" || key === "Backspace") return { kind: "delete" };
  if (ARROWS.has(key)) return { kind: "nudge", key, shift: stroke.shiftKey };
  const tool = TOOL_OF.get(key);
  if (tool) return { kind: "tool", tool };
  if (/^[1-7]$/.test(key)) return { kind: "colour", index: Number(key) - 1 };
  if (key === "[") return { kind: "step", direction: -1 };
  if (key === "]") return { kind: "step", direction: 1 };
  return null;
}
