/**
 * Diagram pictures kept for copying: a copy cannot wait for a canvas, so each
 * drawing's SVG is noted as its source's latest and turned into a PNG when
 * the window is idle; only the latest 32 are kept.
 */

/** At most this many PNG pictures are kept. */
export const DIAGRAM_PICTURES = 32;
const IDLE_TIMEOUT = 2000;
const NO_IDLE_DELAY = 50;

const latest = new Map<string, string>();
const pngs = new Map<string, string>();

/** The PNG `data:` URL the diagram of this source was last drawn as, if one was made. */
export function diagramPicture(source: string): string | undefined {
  return pngs.get(source);
}

/** The SVG the diagram of this source was last drawn as. */
export function diagramSvg(source: string): string | undefined {
  return latest.get(source);
}

function keepPng(source: string, png: string): void {
  pngs.delete(source);
  pngs.set(source, png);
  while (pngs.size > DIAGRAM_PICTURES) pngs.delete(pngs.keys().next().value!);
}

function whenIdle(run: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options: { timeout: number }) => number }).requestIdleCallback;
  if (idle) idle(run, { timeout: IDLE_TIMEOUT });
  else setTimeout(run, NO_IDLE_DELAY);
}

/** Notes the SVG as the source's latest and, when the window is idle, makes its PNG; kept only if still the latest. */
export function keepDiagramPicture(source: string, svg: string): void {
  latest.delete(source);
  latest.set(source, svg);
  while (latest.size > DIAGRAM_PICTURES * 4) latest.delete(latest.keys().next().value!);
  whenIdle(() => {
    if (latest.get(source) !== svg) return;
    rasterize(svg).then(
      (png) => {
        if (latest.get(source) === svg) keepPng(source, png);
      },
      () => undefined,
    );
  });
}

/** The size an SVG's view box gives, or null when it has none with a positive width and height. */
export function viewBoxSize(svg: string): { width: number; height: number } | null {
  const box = /<svg\b[^>]*?\sviewBox\s*=\s*["']\s*([-\d.e]+)[\s,]+([-\d.e]+)[\s,]+([-\d.e]+)[\s,]+([-\d.e]+)\s*["']/i.exec(svg);
  if (!box) return null;
  const width = Number(box[3]);
  const height = Number(box[4]);
  return width > 0 && height > 0 ? { width, height } : null;
}

/**
 * The SVG as a PNG `data:` URL: sized by its view box, without its inline
 * style, drawn onto a canvas of twice its size at twice the scale.
 */
export async function rasterize(svg: string): Promise<string> {
  const size = viewBoxSize(svg);
  if (!size) throw new Error("the diagram has no size");
  const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
  const root = doc.documentElement;
  root.setAttribute("width", String(size.width));
  root.setAttribute("height", String(size.height));
  root.removeAttribute("style");
  const text = new XMLSerializer().serializeToString(root);
  const image = new Image();
  await new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("the diagram could not be drawn"));
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
  });
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(size.width * 2);
  canvas.height = Math.ceil(size.height * 2);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no canvas");
  context.scale(2, 2);
  context.drawImage(image, 0, 0, size.width, size.height);
  return canvas.toDataURL("image/png");
}
