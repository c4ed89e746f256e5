/**
 * What the writer draws on a screenshot, as plain immutable values: the
 * shapes, the drawing with its picked shape, the history with undo and redo,
 * and the measuring and picking rules the editing relies on. Coordinates are
 * the overlay's logical pixels from the region's top-left corner, so moving
 * the region carries the drawing along and shrinking it only cuts shapes off.
 */
import { clampPoint, handlePoint, hit, HANDLES, resized, roundHalfUp, type Handle, type Point, type Rect, type Size } from "./geometry";

export type Colour = "red" | "yellow" | "blue" | "green" | "black" | "grey" | "white";

/** The inks in the order the number keys 1 to 7 pick them. */
export const COLOURS: readonly Colour[] = ["red", "yellow", "blue", "green", "black", "grey", "white"];
/** Each ink's value, which its `--shot-` token holds in every theme. */
export const INK_VALUES: Readonly<Record<Colour, string>> = {
  red: "#e5484d", yellow: "#f5b400", blue: "#2f6fed", green: "#2ea043", black: "#111111", grey: "#8a8f98", white: "#ffffff",
};
/** Line weights (thin, medium, thick) at one picture pixel per logical pixel. */
export const WEIGHTS: readonly number[] = [2, 4, 7];
export const TEXT_SIZES: readonly number[] = [14, 20, 28];
/** A mosaic square's side. */
export const MOSAIC_CELL = 12;
/** Text lines are this many times their size apart. */
export const LEADING = 1.3;
export const HISTORY_CAP = 100;
/** How far beyond half its weight a press still takes a line. */
const REACH = 4;
const ELLIPSE_SEGMENTS = 64;
const HEAD_ANGLE = (28 * Math.PI) / 180;
/** On both axes: how near an arrow's end a press takes it. */
const END_GRIP = 6;

export type Shape =
  | { kind: "rect"; rect: Rect; colour: Colour; weight: number }
  | { kind: "ellipse"; rect: Rect; colour: Colour; weight: number }
  | { kind: "arrow"; from: Point; to: Point; colour: Colour; weight: number }
  | { kind: "pen"; points: readonly Point[]; colour: Colour; weight: number }
  | { kind: "text"; at: Point; text: string; colour: Colour; size: number }
  | { kind: "mosaic"; mode: "rect"; rect: Rect; cell: number }
  | { kind: "mosaic"; mode: "smear"; points: readonly Point[]; cell: number };

export type MosaicShape = Extract<Shape, { kind: "mosaic" }>;
export type TextShape = Extract<Shape, { kind: "text" }>;

export interface Drawing {
  readonly shapes: readonly Shape[];
  /** The index of the picked shape, or null. */
  readonly selected: number | null;
}

export const EMPTY: Drawing = Object.freeze({ shapes: Object.freeze([]) as readonly Shape[], selected: null });

export interface History {
  readonly states: readonly Drawing[];
  /** The index of the drawing on screen. */
  readonly at: number;
}

/** How wide one line of text is at a size. */
export type Measure = (text: string, size: number) => number;

/** A region handle, or an arrow's tail ("from") or tip ("to"). */
export type Grip = Handle | "from" | "to";

/** RGBA bytes, four per pixel, row by row. */
export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray | Uint8Array;
}

// History.

export function blank(): History {
  return { states: [EMPTY], at: 0 };
}

export function present(history: History): Drawing {
  return history.states[history.at]!;
}

/** Drops whatever had been undone, appends the drawing and keeps the newest `HISTORY_CAP`. */
export function commit(history: History, drawing: Drawing): History {
  const states = [...history.states.slice(0, history.at + 1), drawing].slice(-HISTORY_CAP);
  return { states, at: states.length - 1 };
}

export const canUndo = (history: History) => history.at > 0;
export const canRedo = (history: History) => history.at < history.states.length - 1;

export function undo(history: History): History {
  return canUndo(history) ? { ...history, at: history.at - 1 } : history;
}

export function redo(history: History): History {
  return canRedo(history) ? { ...history, at: history.at + 1 } : history;
}

/** Picks a shape in the present drawing, in place: never an undo step. */
export function select(history: History, index: number | null): History {
  const now = present(history);
  if (now.selected === index) return history;
  const states = history.states.slice();
  states[history.at] = { ...now, selected: index };
  return { ...history, states };
}

/** Moves every shape of every state, so the drawing stays put on screen when the region's corner moves. */
export function shiftAll(history: History, dx: number, dy: number): History {
  if (dx === 0 && dy === 0) return history;
  return { ...history, states: history.states.map((d) => ({ ...d, shapes: d.shapes.map((s) => move(s, dx, dy)) })) };
}

// Drawing.

export function add(drawing: Drawing, shape: Shape): Drawing {
  return { shapes: [...drawing.shapes, shape], selected: null };
}

export function update(drawing: Drawing, index: number, shape: Shape): Drawing {
  const shapes = drawing.shapes.slice();
  shapes[index] = shape;
  return { shapes, selected: drawing.selected };
}

export function remove(drawing: Drawing, index: number): Drawing {
  return { shapes: drawing.shapes.filter((_, i) => i !== index), selected: null };
}

const shifted = (p: Point, dx: number, dy: number): Point => ({ x: p.x + dx, y: p.y + dy });

export function move(shape: Shape, dx: number, dy: number): Shape {
  switch (shape.kind) {
    case "arrow":
      return { ...shape, from: shifted(shape.from, dx, dy), to: shifted(shape.to, dx, dy) };
    case "text":
      return { ...shape, at: shifted(shape.at, dx, dy) };
    case "pen":
      return { ...shape, points: shape.points.map((p) => shifted(p, dx, dy)) };
    case "mosaic":
      return shape.mode === "rect"
        ? { ...shape, rect: { ...shape.rect, x: shape.rect.x + dx, y: shape.rect.y + dy } }
        : { ...shape, points: shape.points.map((p) => shifted(p, dx, dy)) };
    default:
      return { ...shape, rect: { ...shape.rect, x: shape.rect.x + dx, y: shape.rect.y + dy } };
  }
}

// Measuring.

/** Where no canvas measures: a character from U+1100 up is as wide as the size, any other 0.6 of it. */
export const estimate: Measure = (text, size) => {
  let width = 0;
  for (const c of text) width += c.codePointAt(0)! >= 0x1100 ? size : size * 0.6;
  return width;
};

export function textBox(shape: TextShape, measure: Measure): Rect {
  const lines = shape.text.split("\n");
  const width = Math.max(0, ...lines.map((line) => measure(line, shape.size)));
  return { x: shape.at.x, y: shape.at.y, width, height: lines.length * shape.size * LEADING };
}

/** A smear's brush is three squares across. */
export const smearRadius = (cell: number) => cell * 1.5;

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

function enclose(points: readonly Point[], grow: number): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const left = Math.min(...xs);
  const top = Math.min(...ys);
  return { x: left - grow, y: top - grow, width: Math.max(...xs) - left + 2 * grow, height: Math.max(...ys) - top + 2 * grow };
}

const grown = (r: Rect, by: number): Rect => ({ x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by });

/** The box everything the shape paints lies in. */
export function bounds(shape: Shape, measure: Measure): Rect {
  switch (shape.kind) {
    case "rect":
    case "ellipse":
      return grown(shape.rect, shape.weight / 2);
    case "arrow": {
      const head = arrowHead(shape.from, shape.to, shape.weight);
      return enclose(head ? [shape.from, head.tip, head.left, head.right] : [shape.from], shape.weight / 2);
    }
    case "pen":
      return enclose(shape.points, shape.weight / 2);
    case "text":
      return textBox(shape, measure);
    case "mosaic":
      return shape.mode === "rect" ? shape.rect : enclose(shape.points, smearRadius(shape.cell));
  }
}

export function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  if (length === 0) return distance(p, a);
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length));
  return distance(p, { x: a.x + t * dx, y: a.y + t * dy });
}

/** The least distance to a polyline, or to its single point. */
export function pathDistance(p: Point, points: readonly Point[]): number {
  if (points.length === 0) return Infinity;
  if (points.length === 1) return distance(p, points[0]!);
  let least = Infinity;
  for (let i = 1; i < points.length; i++) least = Math.min(least, segmentDistance(p, points[i - 1]!, points[i]!));
  return least;
}

// Picking.

const within = (r: Rect, p: Point) => p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;

function corners(r: Rect): Point[] {
  return [
    { x: r.x, y: r.y }, { x: r.x + r.width, y: r.y }, { x: r.x + r.width, y: r.y + r.height }, { x: r.x, y: r.y + r.height }, { x: r.x, y: r.y },
  ];
}

function ellipsePolygon(r: Rect): Point[] {
  const cx = r.x + r.width / 2;
  const cy = r.y + r.height / 2;
  const points: Point[] = [];
  for (let i = 0; i <= ELLIPSE_SEGMENTS; i++) {
    const a = (i / ELLIPSE_SEGMENTS) * 2 * Math.PI;
    points.push({ x: cx + (r.width / 2) * Math.cos(a), y: cy + (r.height / 2) * Math.sin(a) });
  }
  return points;
}

function insideEllipse(r: Rect, p: Point): boolean {
  if (r.width === 0 || r.height === 0) return false;
  const nx = (p.x - (r.x + r.width / 2)) / (r.width / 2);
  const ny = (p.y - (r.y + r.height / 2)) / (r.height / 2);
  return nx * nx + ny * ny <= 1;
}

function insideTriangle(p: Point, a: Point, b: Point, c: Point): boolean {
  const side = (u: Point, v: Point) => (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
  const d1 = side(a, b);
  const d2 = side(b, c);
  const d3 = side(c, a);
  const negative = d1 < 0 || d2 < 0 || d3 < 0;
  const positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

export type Reach = "stroke" | "inside";

/** Whether a press at `p` takes the shape; a line is taken within 4 pixels beyond half its weight. */
export function touches(shape: Shape, p: Point, measure: Measure, reach: Reach = "stroke"): boolean {
  switch (shape.kind) {
    case "rect":
      if (reach === "inside" && within(shape.rect, p)) return true;
      return pathDistance(p, corners(shape.rect)) <= shape.weight / 2 + REACH;
    case "ellipse":
      if (reach === "inside" && insideEllipse(shape.rect, p)) return true;
      return pathDistance(p, ellipsePolygon(shape.rect)) <= shape.weight / 2 + REACH;
    case "pen":
      return pathDistance(p, shape.points) <= shape.weight / 2 + REACH;
    case "arrow": {
      if (segmentDistance(p, shape.from, shape.to) <= shape.weight / 2 + REACH) return true;
      const head = arrowHead(shape.from, shape.to, shape.weight);
      return head !== null && insideTriangle(p, head.tip, head.left, head.right);
    }
    case "text":
      return within(grown(textBox(shape, measure), 2), p);
    case "mosaic":
      return shape.mode === "rect" ? within(shape.rect, p) : pathDistance(p, shape.points) <= smearRadius(shape.cell);
  }
}

/** The last-drawn shape a press takes, or null. */
export function hitTest(shapes: readonly Shape[], p: Point, measure: Measure, reach: Reach = "stroke"): number | null {
  for (let i = shapes.length - 1; i >= 0; i--) if (touches(shapes[i]!, p, measure, reach)) return i;
  return null;
}

function rectOf(shape: Shape): Rect | null {
  if (shape.kind === "rect" || shape.kind === "ellipse") return shape.rect;
  if (shape.kind === "mosaic" && shape.mode === "rect") return shape.rect;
  return null;
}

/** The grips a picked shape shows; pen strokes, texts and smears only move. */
export function grips(shape: Shape): { grip: Grip; at: Point }[] {
  if (shape.kind === "arrow") return [{ grip: "from", at: shape.from }, { grip: "to", at: shape.to }];
  const rect = rectOf(shape);
  return rect ? HANDLES.map((handle) => ({ grip: handle, at: handlePoint(rect, handle) })) : [];
}

/** The grip under `p`: an arrow's tip before its tail, a box's handle (not its inside). */
export function gripAt(shape: Shape, p: Point): Grip | null {
  if (shape.kind === "arrow") {
    const near = (q: Point) => Math.abs(q.x - p.x) <= END_GRIP && Math.abs(q.y - p.y) <= END_GRIP;
    return near(shape.to) ? "to" : near(shape.from) ? "from" : null;
  }
  const rect = rectOf(shape);
  if (!rect) return null;
  const found = hit(rect, p);
  return found === "inside" ? null : found;
}

/** The shape with one grip dragged to `to`, inside the region (0, 0, width, height). */
export function reshaped(shape: Shape, grip: Grip, to: Point, region: Rect, shift: boolean): Shape {
  if (shape.kind === "arrow" && (grip === "from" || grip === "to")) {
    const other = grip === "to" ? shape.from : shape.to;
    let end = clampPoint(to, region);
    if (shift) end = clampPoint(snapAngle(other, end), region);
    return grip === "to" ? { ...shape, to: end } : { ...shape, from: end };
  }
  const rect = rectOf(shape);
  if (!rect || grip === "from" || grip === "to") return shape;
  return { ...shape, rect: resized(rect, grip, to, region) } as Shape;
}

// Drawing aids.

export interface ArrowHead {
  tip: Point;
  left: Point;
  right: Point;
  /** Where the shaft stops, so that a thick line does not show past the point. */
  base: Point;
}

/** The head's triangle; none for an arrow without length. */
export function arrowHead(from: Point, to: Point, weight: number): ArrowHead | null {
  const length = distance(from, to);
  if (length === 0) return null;
  const size = Math.min(3 * weight + 6, length);
  const back = Math.atan2(from.y - to.y, from.x - to.x);
  const barb = (turn: number) => ({ x: to.x + size * Math.cos(back + turn), y: to.y + size * Math.sin(back + turn) });
  const along = (size * Math.cos(HEAD_ANGLE)) / length;
  return {
    tip: to,
    left: barb(HEAD_ANGLE),
    right: barb(-HEAD_ANGLE),
    base: { x: to.x + (from.x - to.x) * along, y: to.y + (from.y - to.y) * along },
  };
}

const hundredths = (value: number) => Math.round(value * 100) / 100 + 0;

/** The point at the same distance from `from`, turned to the nearest multiple of 45°. */
export function snapAngle(from: Point, to: Point): Point {
  const length = distance(from, to);
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(to.y - from.y, to.x - from.x) / step) * step;
  return { x: hundredths(from.x + length * Math.cos(angle)), y: hundredths(from.y + length * Math.sin(angle)) };
}

/** The points with `p` (held to the region) appended; the same list when it is less than a pixel from the last. */
export function extend(points: readonly Point[], p: Point, region: Rect): readonly Point[] {
  const q = clampPoint(p, region);
  const last = points[points.length - 1];
  if (last && distance(last, q) < 1) return points;
  return [...points, q];
}

export type PathStep = { op: "move" | "line"; to: Point } | { op: "quad"; control: Point; to: Point };

/** A stroke through the points with the corners of every pointer event smoothed away; it still ends at the last point. */
export function smooth(points: readonly Point[]): PathStep[] {
  if (points.length === 0) return [];
  const steps: PathStep[] = [{ op: "move", to: points[0]! }];
  if (points.length >= 3) {
    for (let i = 1; i < points.length - 1; i++) {
      const p = points[i]!;
      const next = points[i + 1]!;
      steps.push({ op: "quad", control: p, to: { x: (p.x + next.x) / 2, y: (p.y + next.y) / 2 } });
    }
  }
  steps.push({ op: "line", to: points[points.length - 1]! });
  return steps;
}

function cut(square: Rect, picture: Size): Rect | null {
  const left = Math.max(0, square.x);
  const top = Math.max(0, square.y);
  const right = Math.min(picture.width, square.x + square.width);
  const bottom = Math.min(picture.height, square.y + square.height);
  return right > left && bottom > top ? { x: left, y: top, width: right - left, height: bottom - top } : null;
}

/** The mosaic's squares in picture pixels from the region's corner, each cut to the picture. */
export function mosaicCells(mosaic: MosaicShape, scale: number, picture: Size): Rect[] {
  const cell = Math.max(1, roundHalfUp(mosaic.cell * scale));
  const cells: Rect[] = [];
  const keep = (square: Rect) => {
    const inside = cut(square, picture);
    if (inside) cells.push(inside);
  };
  if (mosaic.mode === "rect") {
    const r = mosaic.rect;
    const left = roundHalfUp(r.x * scale);
    const top = roundHalfUp(r.y * scale);
    const right = roundHalfUp((r.x + r.width) * scale);
    const bottom = roundHalfUp((r.y + r.height) * scale);
    for (let y = top; y < bottom; y += cell) {
      for (let x = left; x < right; x += cell) keep({ x, y, width: Math.min(cell, right - x), height: Math.min(cell, bottom - y) });
    }
    return cells;
  }
  if (mosaic.points.length === 0) return cells;
  const radius = smearRadius(mosaic.cell) * scale;
  const path = mosaic.points.map((p) => ({ x: p.x * scale, y: p.y * scale }));
  const box = enclose(path, radius);
  const firstColumn = Math.max(0, Math.floor(box.x / cell));
  const firstRow = Math.max(0, Math.floor(box.y / cell));
  const lastColumn = Math.floor((box.x + box.width) / cell);
  const lastRow = Math.floor((box.y + box.height) / cell);
  for (let row = firstRow; row <= lastRow; row++) {
    for (let column = firstColumn; column <= lastColumn; column++) {
      const middle = { x: column * cell + cell / 2, y: row * cell + cell / 2 };
      if (pathDistance(middle, path) <= radius) keep({ x: column * cell, y: row * cell, width: cell, height: cell });
    }
  }
  return cells;
}

/** The neighbour of `current` in the list (the first entry when it is not there), stopping at either end. */
export function step<T>(list: readonly T[], current: T, direction: -1 | 1): T {
  const index = list.indexOf(current);
  if (index < 0) return list[0]!;
  return list[Math.max(0, Math.min(list.length - 1, index + direction))]!;
}

/** A box or ellipse needs 2 by 2, an arrow a length of 2; strokes and smears always count. */
export function counts(shape: Shape): boolean {
  if (shape.kind === "arrow") return distance(shape.from, shape.to) >= 2;
  const rect = rectOf(shape);
  return rect ? rect.width >= 2 && rect.height >= 2 : true;
}

