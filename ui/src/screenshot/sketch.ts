/**
 * The drawing's state on the overlay and the rules by which presses, drags,
 * clicks and keys change it. One `Sketch` per page holds everything in one
 * shared record that every change updates at once, so a press and the click
 * that sends the picture read the same drawing, whatever React has rendered.
 * `useSketch` gives the page that object and renders again on every change.
 */
import { useEffect, useReducer, useRef } from "react";
import {
  add, blank, canRedo, canUndo, COLOURS, commit, counts, extend, gripAt, hitTest, MOSAIC_CELL, move, present, redo, remove,
  reshaped, select, shiftAll, snapAngle, step, TEXT_SIZES, undo, update, WEIGHTS,
  type Colour, type Drawing, type Grip, type History, type Measure, type Shape,
} from "./annotations";
import { clampPoint, drawn, type Point, type Rect, type Size } from "./geometry";
import type { ShotAction, Tool } from "./keys";

/** What the next shape is drawn with. */
export interface ShotStyle {
  colour: Colour;
  weight: number;
  size: number;
  mosaic: "rect" | "smear";
}

export const DEFAULT_STYLE: Readonly<ShotStyle> = Object.freeze({ colour: "red", weight: 4, size: 20, mosaic: "rect" });
/** The local-storage entry the style outlives captures and page loads in. */
export const STYLE_KEY = "kavelu.screenshot.style";
/** A drag shorter than this is a click. */
const CLICK_TRAVEL = 3;

/** The stored style: each field only if it is one of its values, else its default; unreadable JSON gives the defaults. */
export function readStyle(text: string | null): ShotStyle {
  let stored: unknown;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_STYLE };
  const value = stored as Record<string, unknown>;
  const pick = <T>(allowed: readonly T[], given: unknown, fallback: T): T => (allowed.includes(given as T) ? (given as T) : fallback);
  return {
    colour: pick(COLOURS, value.colour, DEFAULT_STYLE.colour),
    weight: pick(WEIGHTS, value.weight, DEFAULT_STYLE.weight),
    size: pick(TEXT_SIZES, value.size, DEFAULT_STYLE.size),
    mosaic: pick(["rect", "smear"] as const, value.mosaic, DEFAULT_STYLE.mosaic),
  };
}

/** A text being typed: a new one (`index` null) or a text shape opened again. */
export interface Editing {
  index: number | null;
  at: Point;
  text: string;
  colour: Colour;
  size: number;
}

/** What a press with the pointer would take: a handle's name, an arrow's "end", or a "shape". */
export type Pointed = Grip | "end" | "shape";

type Gesture =
  | { kind: "pending"; from: Point; hit: number | null }
  | { kind: "draw"; from: Point }
  | { kind: "move"; index: number; from: Point; origin: Shape }
  | { kind: "reshape"; index: number; grip: Grip; origin: Shape };

interface StyleStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface SketchOptions {
  measure: Measure;
  storage?: StyleStore | null;
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);
const regionOf = (size: Size): Rect => ({ x: 0, y: 0, width: size.width, height: size.height });
const inRegion = (p: Point, size: Size) => p.x >= 0 && p.x <= size.width && p.y >= 0 && p.y <= size.height;
const same = (a: Shape | undefined, b: Shape | undefined) => JSON.stringify(a) === JSON.stringify(b);

function browserStorage(): StyleStore | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export class Sketch {
  tool: Tool = "select";
  style: ShotStyle;
  history: History = blank();
  /** A drawing with a shape being carried or reshaped, shown until the pointer lets go. */
  preview: Drawing | null = null;
  /** The shape in progress, on a canvas of its own. */
  draft: Shape | null = null;
  editing: Editing | null = null;
  /** The shape a press with the pointer would pick up. */
  hover: number | null = null;
  /** Where a two-click arrow starts, between its clicks. */
  aim: Point | null = null;
  private gesture: Gesture | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly measure: Measure;
  private readonly storage: StyleStore | null;

  constructor({ measure, storage = browserStorage() }: SketchOptions) {
    this.measure = measure;
    this.storage = storage;
    let stored: string | null = null;
    try {
      stored = storage?.getItem(STYLE_KEY) ?? null;
    } catch {
      stored = null;
    }
    this.style = readStyle(stored);
  }

  /** Calls `listener` after every change; answers the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The preview, else the present drawing. */
  get drawing(): Drawing {
    return this.preview ?? present(this.history);
  }

  get canUndo(): boolean {
    return canUndo(this.history);
  }

  get canRedo(): boolean {
    return canRedo(this.history);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }

  private get now(): Drawing {
    return present(this.history);
  }

  private storeStyle(style: ShotStyle): void {
    this.style = style;
    try {
      this.storage?.setItem(STYLE_KEY, JSON.stringify(style));
    } catch {
      // The style then lasts as long as the page.
    }
  }

  private dropAim(): void {
    if (!this.aim) return;
    this.aim = null;
    this.draft = null;
  }

  private picked(): { index: number; shape: Shape } | null {
    const index = this.now.selected;
    const shape = index === null ? undefined : this.now.shapes[index];
    return index === null || !shape ? null : { index, shape };
  }

  private restyle(index: number, shape: Shape): void {
    if (!same(shape, this.now.shapes[index])) this.history = commit(this.history, update(this.now, index, shape));
  }

  setTool(tool: Tool): void {
    this.closeText();
    this.dropAim();
    this.hover = null;
    this.tool = tool;
    this.changed();
  }

  setColour(colour: Colour): void {
    this.storeStyle({ ...this.style, colour });
    const picked = this.picked();
    if (this.editing) this.editing = { ...this.editing, colour };
    else if (picked && picked.shape.kind !== "mosaic") this.restyle(picked.index, { ...picked.shape, colour } as Shape);
    this.changed();
  }

  setWeight(weight: number): void {
    this.storeStyle({ ...this.style, weight });
    const picked = this.picked();
    if (!this.editing && picked && picked.shape.kind !== "text" && picked.shape.kind !== "mosaic") {
      this.restyle(picked.index, { ...picked.shape, weight });
    }
    this.changed();
  }

  setSize(size: number): void {
    this.storeStyle({ ...this.style, size });
    const picked = this.picked();
    if (this.editing) this.editing = { ...this.editing, size };
    else if (picked && picked.shape.kind === "text") this.restyle(picked.index, { ...picked.shape, size });
    this.changed();
  }

  setMosaic(mosaic: ShotStyle["mosaic"]): void {
    this.storeStyle({ ...this.style, mosaic });
    this.changed();
  }

  /** "[" and "]": the text being typed, else the picked shape, else the tool in hand. */
  private stepStyle(direction: -1 | 1): void {
    const picked = this.picked();
    const target = this.editing ? "text" : picked ? picked.shape.kind : this.tool;
    if (target === "mosaic") return;
    if (target === "text") {
      const size = this.editing?.size ?? (picked?.shape.kind === "text" ? picked.shape.size : this.style.size);
      this.setSize(step(TEXT_SIZES, size, direction));
      return;
    }
    const weight = picked && "weight" in picked.shape ? picked.shape.weight : this.style.weight;
    this.setWeight(step(WEIGHTS, weight, direction));
  }

  undo(): void {
    this.closeText();
    this.dropAim();
    this.history = undo(this.history);
    this.changed();
  }

  redo(): void {
    this.closeText();
    this.dropAim();
    this.history = redo(this.history);
    this.changed();
  }

  /** The shape a drag from `from` makes with the tool in hand. */
  private shapeFor(from: Point, to: Point, size: Size, shift: boolean): Shape | null {
    const region = regionOf(size);
    const { colour, weight } = this.style;
    const previous = this.draft;
    const points = (kind: "pen" | "mosaic") =>
      extend(previous && (previous.kind === kind) && "points" in previous ? previous.points : [from], to, region);
    switch (this.tool) {
      case "rect":
      case "ellipse":
        return { kind: this.tool, rect: drawn(from, to, region, shift), colour, weight };
      case "arrow": {
        let end = clampPoint(to, region);
        if (shift) end = clampPoint(snapAngle(from, end), region);
        return { kind: "arrow", from, to: end, colour, weight };
      }
      case "pen":
        return { kind: "pen", points: points("pen"), colour, weight };
      case "mosaic":
        return this.style.mosaic === "rect"
          ? { kind: "mosaic", mode: "rect", rect: drawn(from, to, region, shift), cell: MOSAIC_CELL }
          : { kind: "mosaic", mode: "smear", points: points("mosaic"), cell: MOSAIC_CELL };
      default:
        return null;
    }
  }

  /** A press inside or beside the region; answers whether the drawing took it. */
  press(point: Point, size: Size, _shift: boolean): boolean {
    if (this.editing) {
      this.closeText();
      this.changed();
      return true;
    }
    if (this.aim) {
      const start = this.aim;
      this.dropAim();
      if (inRegion(point, size) && distance(start, point) >= CLICK_TRAVEL) {
        this.gesture = { kind: "draw", from: start };
        this.draft = { kind: "arrow", from: start, to: clampPoint(point, regionOf(size)), colour: this.style.colour, weight: this.style.weight };
      }
      this.changed();
      return true;
    }
    const shapes = this.now.shapes;
    const found = inRegion(point, size) ? hitTest(shapes, point, this.measure, this.tool === "select" ? "inside" : "stroke") : null;
    const picked = this.picked();
    if (this.tool === "select") {
      const grip = picked ? gripAt(picked.shape, point) : null;
      if (picked && grip) {
        this.gesture = { kind: "reshape", index: picked.index, grip, origin: picked.shape };
        this.changed();
        return true;
      }
      this.history = select(this.history, found);
      if (found === null) {
        this.changed();
        return false;
      }
      this.gesture = { kind: "move", index: found, from: point, origin: shapes[found]! };
      this.changed();
      return true;
    }
    if (!inRegion(point, size)) this.history = select(this.history, null);
    else if (picked && found === picked.index) this.gesture = { kind: "move", index: found, from: point, origin: picked.shape };
    else this.gesture = { kind: "pending", from: point, hit: found };
    this.changed();
    return true;
  }

  drag(point: Point, size: Size, shift: boolean): void {
    const gesture = this.gesture;
    if (!gesture) return;
    const region = regionOf(size);
    switch (gesture.kind) {
      case "reshape":
        this.preview = update(this.now, gesture.index, reshaped(gesture.origin, gesture.grip, point, region, shift));
        break;
      case "move": {
        const p = clampPoint(point, region);
        this.preview = update(this.now, gesture.index, move(gesture.origin, p.x - gesture.from.x, p.y - gesture.from.y));
        break;
      }
      case "pending":
        if (this.tool === "text" || distance(point, gesture.from) < CLICK_TRAVEL) return;
        this.history = select(this.history, null);
        this.gesture = { kind: "draw", from: gesture.from };
        this.draft = this.shapeFor(gesture.from, point, size, shift);
        break;
      case "draw":
        this.draft = this.shapeFor(gesture.from, point, size, shift);
        break;
    }
    this.changed();
  }

  release(): void {
    const gesture = this.gesture;
    this.gesture = null;
    if (!gesture) return;
    switch (gesture.kind) {
      case "move":
      case "reshape": {
        const preview = this.preview;
        this.preview = null;
        const shape = preview?.shapes[gesture.index];
        if (!preview || !shape || same(shape, this.now.shapes[gesture.index])) break;
        if (gesture.kind === "reshape" && !counts(shape)) break;
        this.history = commit(this.history, { ...preview, selected: gesture.index });
        break;
      }
      case "pending":
        if (gesture.hit !== null) {
          this.history = select(this.history, gesture.hit);
          break;
        }
        this.history = select(this.history, null);
        if (this.tool === "arrow") this.aim = gesture.from;
        if (this.tool === "text") this.editing = { index: null, at: gesture.from, text: "", colour: this.style.colour, size: this.style.size };
        break;
      case "draw": {
        const shape = this.draft;
        this.draft = null;
        if (shape && counts(shape)) this.history = commit(this.history, add(this.now, shape));
        break;
      }
    }
    this.changed();
  }

  /** The pointer moving with no button down. */
  hoverAt(point: Point, size: Size, shift: boolean): Pointed | null {
    if (this.aim) {
      const region = regionOf(size);
      let end = clampPoint(point, region);
      if (shift) end = clampPoint(snapAngle(this.aim, end), region);
      this.draft = { kind: "arrow", from: this.aim, to: end, colour: this.style.colour, weight: this.style.weight };
      this.changed();
      return null;
    }
    const before = this.hover;
    this.hover = this.tool === "select" && inRegion(point, size) ? hitTest(this.now.shapes, point, this.measure, "inside") : null;
    if (before !== this.hover) this.changed();
    if (this.tool !== "select") return null;
    const picked = this.picked();
    const grip = picked ? gripAt(picked.shape, point) : null;
    if (grip) return grip === "from" || grip === "to" ? "end" : grip;
    return this.hover !== null ? "shape" : null;
  }

  /** A double-click: the text under the point opens again for typing, whatever the tool. */
  reopen(point: Point): void {
    this.closeText();
    const index = hitTest(this.now.shapes, point, this.measure, "stroke");
    const shape = index === null ? undefined : this.now.shapes[index];
    if (index !== null && shape?.kind === "text") {
      this.history = select(this.history, index);
      this.editing = { index, at: shape.at, text: shape.text, colour: shape.colour, size: shape.size };
    }
    this.changed();
  }

  /** An action of the key map; answers whether the drawing took it. */
  key(action: ShotAction): boolean {
    switch (action.kind) {
      case "tool":
        if (action.tool === "mosaic" && this.tool === "mosaic") this.setMosaic(this.style.mosaic === "rect" ? "smear" : "rect");
        else this.setTool(action.tool);
        return true;
      case "colour": {
        const colour = COLOURS[action.index];
        if (!colour) return false;
        this.setColour(colour);
        return true;
      }
      case "step":
        this.stepStyle(action.direction);
        this.changed();
        return true;
      case "undo":
        this.undo();
        return true;
      case "redo":
        this.redo();
        return true;
      case "delete": {
        const picked = this.picked();
        if (!picked) return false;
        this.history = commit(this.history, remove(this.now, picked.index));
        this.changed();
        return true;
      }
      case "escape":
        if (this.aim) this.dropAim();
        else if (this.now.selected !== null) this.history = select(this.history, null);
        else if (this.tool !== "select") this.tool = "select";
        else return false;
        this.hover = null;
        this.changed();
        return true;
      default:
        return false;
    }
  }

  /** The shapes the picture is painted with, a text being typed included. */
  finish(): readonly Shape[] {
    this.closeText();
    this.dropAim();
    this.changed();
    return this.now.shapes;
  }

  /** Keeps the drawing where it is on screen while the region's corner moves by (-dx, -dy). */
  shift(dx: number, dy: number): void {
    if (dx === 0 && dy === 0) return;
    this.history = shiftAll(this.history, dx, dy);
    if (this.editing) this.editing = { ...this.editing, at: { x: this.editing.at.x + dx, y: this.editing.at.y + dy } };
    this.changed();
  }

  /** A new capture or an emptied page: everything but the style goes. */
  reset(): void {
    this.gesture = null;
    this.aim = null;
    this.history = blank();
    this.preview = null;
    this.draft = null;
    this.editing = null;
    this.hover = null;
    this.tool = "select";
    this.changed();
  }

  type(text: string): void {
    if (!this.editing) return;
    this.editing = { ...this.editing, text };
    this.changed();
  }

  commitText(): void {
    this.closeText();
    this.changed();
  }

  /** Closes the field and changes nothing. */
  discardText(): void {
    this.editing = null;
    this.changed();
  }

  private closeText(): void {
    const editing = this.editing;
    if (!editing) return;
    this.editing = null;
    const empty = editing.text.trim() === "";
    const shape: Shape = { kind: "text", at: editing.at, text: editing.text, colour: editing.colour, size: editing.size };
    if (editing.index === null) {
      if (!empty) this.history = commit(this.history, add(this.now, shape));
      return;
    }
    const before = this.now.shapes[editing.index];
    if (!before) return;
    if (empty) this.history = commit(this.history, remove(this.now, editing.index));
    else if (!same(before, shape)) this.history = commit(this.history, update(this.now, editing.index, shape));
  }
}

/** The page's one drawing, rendering again on every change. */
export function useSketch(options: () => SketchOptions): Sketch {
  const held = useRef<Sketch | null>(null);
  if (!held.current) held.current = new Sketch(options());
  const sketch = held.current;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => sketch.subscribe(rerender), [sketch]);
  return sketch;
}
