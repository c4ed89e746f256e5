/**
 * The one painting routine of the drawing: the same calls land on the
 * overlay's canvases and on the picture that is sent, so what the writer saw
 * is what the document, the clipboard or the file gets.
 */
import { arrowHead, LEADING, mosaicCells, smooth, type Colour, type Pixels, type Shape } from "./annotations";
import type { Rect } from "./geometry";

/** The part of a 2D context painting uses; a real canvas context is one. */
export type PaintContext = Pick<
  CanvasRenderingContext2D,
  | "save" | "restore" | "setTransform" | "fillRect" | "strokeRect" | "beginPath" | "moveTo" | "lineTo" | "quadraticCurveTo"
  | "closePath" | "ellipse" | "stroke" | "fill" | "strokeText" | "fillText"
> & {
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  strokeStyle: CanvasRenderingContext2D["strokeStyle"];
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  font: string;
  textBaseline: CanvasTextBaseline;
};

export interface PaintOptions {
  /** Picture pixels per logical pixel. */
  scale: number;
  /** The colour value of an ink. */
  ink: (colour: Colour) => string;
  /** The font family list of texts. */
  font: string;
  /** The frame under the region; without it no mosaic is drawn. */
  pixels?: Pixels | null;
}

const hex = (value: number) => Math.round(value).toString(16).padStart(2, "0");

/** The mean colour of a square of the pixels, as "#rrggbb". */
export function average(pixels: Pixels, cell: Rect): string {
  let red = 0;
  let green = 0;
  let blue = 0;
  let count = 0;
  const right = Math.min(pixels.width, cell.x + cell.width);
  const bottom = Math.min(pixels.height, cell.y + cell.height);
  for (let y = Math.max(0, cell.y); y < bottom; y++) {
    for (let x = Math.max(0, cell.x); x < right; x++) {
      const at = (y * pixels.width + x) * 4;
      red += pixels.data[at]!;
      green += pixels.data[at + 1]!;
      blue += pixels.data[at + 2]!;
      count++;
    }
  }
  if (count === 0) return "#000000";
  return `#${hex(red / count)}${hex(green / count)}${hex(blue / count)}`;
}

/** The ink around a text, so that it reads on light and dark windows alike. */
export function halo(colour: Colour): Colour {
  return colour === "white" || colour === "yellow" ? "black" : "white";
}

/** Paints the shapes over whatever the context holds: mosaics first, from the frame's own pixels, then the rest in drawing order. */
export function paint(context: PaintContext, shapes: readonly Shape[], { scale, ink, font, pixels }: PaintOptions): void {
  context.save();
  if (pixels) {
    context.setTransform(1, 0, 0, 1, 0, 0);
    const averaged = new Map<string, string>();
    for (const shape of shapes) {
      if (shape.kind !== "mosaic") continue;
      for (const cell of mosaicCells(shape, scale, pixels)) {
        const key = `${cell.x},${cell.y},${cell.width},${cell.height}`;
        let colour = averaged.get(key);
        if (colour === undefined) {
          colour = average(pixels, cell);
          averaged.set(key, colour);
        }
        context.fillStyle = colour;
        context.fillRect(cell.x, cell.y, cell.width, cell.height);
      }
    }
  }
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.lineCap = "round";
  context.lineJoin = "round";
  for (const shape of shapes) {
    if (shape.kind === "mosaic") continue;
    if (shape.kind === "text") {
      context.font = `${shape.size}px ${font}`;
      context.textBaseline = "top";
      context.lineWidth = 2;
      context.strokeStyle = ink(halo(shape.colour));
      context.fillStyle = ink(shape.colour);
      shape.text.split("\n").forEach((line, i) => {
        if (line === "") return;
        const y = shape.at.y + shape.size * 0.15 + i * shape.size * LEADING;
        context.strokeText(line, shape.at.x, y);
        context.fillText(line, shape.at.x, y);
      });
      continue;
    }
    context.strokeStyle = ink(shape.colour);
    context.fillStyle = ink(shape.colour);
    context.lineWidth = shape.weight;
    switch (shape.kind) {
      case "rect":
        context.lineJoin = "miter";
        context.strokeRect(shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height);
        context.lineJoin = "round";
        break;
      case "ellipse": {
        const r = shape.rect;
        context.beginPath();
        context.ellipse(r.x + r.width / 2, r.y + r.height / 2, r.width / 2, r.height / 2, 0, 0, 2 * Math.PI);
        context.stroke();
        break;
      }
      case "arrow": {
        const head = arrowHead(shape.from, shape.to, shape.weight);
        if (!head) break;
        context.beginPath();
        context.moveTo(shape.from.x, shape.from.y);
        context.lineTo(head.base.x, head.base.y);
        context.stroke();
        context.beginPath();
        context.moveTo(head.tip.x, head.tip.y);
        context.lineTo(head.left.x, head.left.y);
        context.lineTo(head.right.x, head.right.y);
        context.closePath();
        context.fill();
        break;
      }
      case "pen":
        context.beginPath();
        for (const step of smooth(shape.points)) {
          if (step.op === "quad") context.quadraticCurveTo(step.control.x, step.control.y, step.to.x, step.to.y);
          else if (step.op === "move") context.moveTo(step.to.x, step.to.y);
          else context.lineTo(step.to.x, step.to.y);
        }
        context.stroke();
        break;
    }
  }
  context.restore();
}
