/**
 * The picture that is sent: the region cut from the frame in the frame's own
 * pixels, the drawing painted over it, and the PNG the canvas encodes. Also
 * the page's readers of the inks and the interface font, which a canvas
 * cannot take from the style sheet itself.
 */
import { INK_VALUES, type Colour, type Pixels, type Shape } from "./annotations";
import { roundHalfUp, type Rect, type Size } from "./geometry";
import { paint } from "./paint";

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** The region in the frame's pixels: each edge scaled and rounded on its own, so neighbours share their edge. */
export function devicePixels(region: Rect, scale: number, frame: Size): Rect {
  const left = clamp(roundHalfUp(region.x * scale), 0, frame.width);
  const top = clamp(roundHalfUp(region.y * scale), 0, frame.height);
  const right = clamp(roundHalfUp((region.x + region.width) * scale), 0, frame.width);
  const bottom = clamp(roundHalfUp((region.y + region.height) * scale), 0, frame.height);
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

/** The size the document gets: one pixel per logical pixel (the device size at a scale of 1 or less). */
export function insertSize(device: Size | Rect, scale: number): Size {
  if (scale <= 1) return { width: device.width, height: device.height };
  return { width: Math.max(1, roundHalfUp(device.width / scale)), height: Math.max(1, roundHalfUp(device.height / scale)) };
}

/** The frame canvas's context, set up for the frequent reads of its pixels. */
export function frameContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext("2d", { willReadFrequently: true });
}

/** The frame's pixels inside the device region; none for a region without area. */
export function regionPixels(frame: HTMLCanvasElement, device: Rect): Pixels | null {
  if (device.width <= 0 || device.height <= 0) return null;
  const context = frameContext(frame);
  if (!context) return null;
  const image = context.getImageData(device.x, device.y, device.width, device.height);
  return { width: image.width, height: image.height, data: image.data };
}

function rootStyle(): CSSStyleDeclaration | null {
  return typeof getComputedStyle === "function" ? getComputedStyle(document.documentElement) : null;
}

/** An ink's value as its `--shot-` token gives it; the fixed value when the sheet has none. */
export function shotInk(colour: Colour): string {
  return rootStyle()?.getPropertyValue(`--shot-${colour}`).trim() || INK_VALUES[colour];
}

/** The interface font, or "sans-serif". */
export function shotFont(): string {
  return rootStyle()?.getPropertyValue("--font-interface").trim() || "sans-serif";
}

let measuring: CanvasRenderingContext2D | null | undefined;

/** How wide one line is in the interface font; without a canvas, the characters times the size. */
export function measureShotText(text: string, size: number): number {
  if (measuring === undefined) {
    try {
      measuring = document.createElement("canvas").getContext("2d");
    } catch {
      measuring = null;
    }
  }
  if (!measuring) return [...text].length * size;
  measuring.font = `${size}px ${shotFont()}`;
  return measuring.measureText(text).width;
}

function encode(canvas: HTMLCanvasElement): Promise<string> {
  return new Promise((done, fail) => {
    canvas.toBlob((blob) => {
      if (!blob) return fail(new Error("PNG"));
      const reader = new FileReader();
      reader.onload = () => {
        const url = String(reader.result ?? "");
        done(url.slice(url.indexOf(",") + 1));
      };
      reader.onerror = () => fail(reader.error ?? new Error("PNG"));
      reader.readAsDataURL(blob);
    }, "image/png");
  });
}

/**
 * The base64 PNG of the device region of the frame canvas with the shapes
 * painted over it; drawn again at `size` with high-quality smoothing when a
 * size is given and differs. Fails with "PNG" when the encoder gives nothing.
 */
export async function compose(frame: HTMLCanvasElement, device: Rect, shapes: readonly Shape[], scale: number, size?: Size): Promise<string> {
  const canvas = document.createElement("canvas");
  canvas.width = device.width;
  canvas.height = device.height;
  const context = canvas.getContext("2d", { willReadFrequently: shapes.some((s) => s.kind === "mosaic") });
  if (!context) throw new Error("PNG");
  if (device.width > 0 && device.height > 0) {
    context.drawImage(frame, device.x, device.y, device.width, device.height, 0, 0, device.width, device.height);
  }
  let pixels: Pixels | null = null;
  if (shapes.some((s) => s.kind === "mosaic") && device.width > 0 && device.height > 0) {
    const image = context.getImageData(0, 0, device.width, device.height);
    pixels = { width: image.width, height: image.height, data: image.data };
  }
  paint(context, shapes, { scale, ink: shotInk, font: shotFont(), pixels });
  if (!size || (size.width === device.width && size.height === device.height)) return encode(canvas);
  const smaller = document.createElement("canvas");
  smaller.width = size.width;
  smaller.height = size.height;
  const small = smaller.getContext("2d");
  if (!small) throw new Error("PNG");
  small.imageSmoothingEnabled = true;
  small.imageSmoothingQuality = "high";
  small.drawImage(canvas, 0, 0, size.width, size.height);
  return encode(smaller);
}
