/**
 * The drawing over the region: two canvases at the frame's own pixels (the
 * shapes, and above them the shape in progress alone, so that a pen stroke
 * does not repaint everything under it), the outlines of the pointed and the
 * picked shape, the picked shape's grips and the field of a text being typed.
 * Presses go through it to the page, except on the text field.
 */
import { useEffect, useLayoutEffect, useMemo, useRef, type CSSProperties } from "react";
import { t } from "../i18n/translate";
import { formatAccelerator } from "../commands/accelerator";
import { onMac } from "../services/bridge";
import { composing } from "../services/keyboard";
import { bounds, grips, LEADING, type Pixels, type Shape } from "./annotations";
import { measureShotText, shotFont, shotInk } from "./compose";
import type { Rect } from "./geometry";
import { halo, paint } from "./paint";
import type { Sketch } from "./sketch";

export interface AnnotationLayerProps {
  sketch: Sketch;
  /** The region in frame pixels. */
  device: Rect;
  scale: number;
  /** The frame's pixels under the region, or none. */
  pixels: () => Pixels | null;
  /** Whether the picked shape shows its grips. */
  handles: boolean;
}

const OUTLINE_GROWTH = 3;

/** Repaints a canvas at the next animation frame; a newer request replaces a waiting one. */
function usePainted(canvas: React.RefObject<HTMLCanvasElement | null>, shapes: readonly Shape[], scale: number, pixels: () => Pixels | null, size: string) {
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const frame = requestAnimationFrame(() => {
      const context = element.getContext("2d");
      if (!context) return;
      context.clearRect(0, 0, element.width, element.height);
      if (shapes.length === 0) return;
      const mosaic = shapes.some((s) => s.kind === "mosaic");
      paint(context, shapes, { scale, ink: shotInk, font: shotFont(), pixels: mosaic ? pixels() : null });
    });
    return () => cancelAnimationFrame(frame);
  }, [canvas, shapes, scale, pixels, size]);
}

function outline(box: Rect, className: string) {
  const style: CSSProperties = {
    left: box.x - OUTLINE_GROWTH,
    top: box.y - OUTLINE_GROWTH,
    width: box.width + 2 * OUTLINE_GROWTH,
    height: box.height + 2 * OUTLINE_GROWTH,
  };
  return <div className={className} style={style} />;
}

function TextField({ sketch }: { sketch: Sketch }) {
  const field = useRef<HTMLTextAreaElement>(null);
  const editing = sketch.editing!;
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  }, [editing.index, editing.at.x, editing.at.y]);
  const lines = editing.text.split("\n");
  const width = Math.max(0, ...lines.map((line) => measureShotText(line, editing.size))) + editing.size;
  const glow = shotInk(halo(editing.colour));
  const style: CSSProperties = {
    left: editing.at.x,
    top: editing.at.y,
    width,
    height: lines.length * editing.size * LEADING,
    fontSize: editing.size,
    lineHeight: LEADING,
    color: shotInk(editing.colour),
    textShadow: `1px 0 0 ${glow}, -1px 0 0 ${glow}, 0 1px 0 ${glow}, 0 -1px 0 ${glow}`,
  };
  return (
    <textarea
      ref={field}
      className="shot-text"
      rows={1}
      spellCheck={false}
      aria-label={t("ui.shotText")}
      title={t("ui.shotTextKeys", { done: "Esc, Ctrl+Enter", discard: formatAccelerator("mod+.", onMac()) })}
      value={editing.text}
      style={style}
      onChange={(event) => sketch.type(event.target.value)}
      onPointerDown={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        const native = event.nativeEvent;
        if (composing(native)) return;
        const command = event.ctrlKey || event.metaKey;
        if (command && (event.key === "." || event.code === "Period")) {
          event.preventDefault();
          sketch.discardText();
        } else if (event.key === "Escape" || (event.key === "Enter" && command)) {
          event.preventDefault();
          sketch.commitText();
        }
      }}
    />
  );
}

export function AnnotationLayer({ sketch, device, scale, pixels, handles }: AnnotationLayerProps) {
  const main = useRef<HTMLCanvasElement>(null);
  const draft = useRef<HTMLCanvasElement>(null);
  const drawing = sketch.drawing;
  const editing = sketch.editing;
  const opened = editing?.index ?? null;
  // The text being typed shows in its field, not on the canvas.
  const shown = useMemo(() => (opened === null ? drawing.shapes : drawing.shapes.filter((_, i) => i !== opened)), [drawing, opened]);
  const inProgress = sketch.draft;
  const draftShapes = useMemo(() => (inProgress ? [inProgress] : EMPTY_SHAPES), [inProgress]);
  const size = `${device.width}x${device.height}`;
  usePainted(main, shown, scale, pixels, size);
  usePainted(draft, draftShapes, scale, pixels, size);

  const picked = drawing.selected !== null && drawing.selected !== editing?.index ? drawing.shapes[drawing.selected] : undefined;
  const pointed = sketch.hover !== null && sketch.hover !== drawing.selected ? drawing.shapes[sketch.hover] : undefined;
  const box: CSSProperties = { left: device.x / scale, top: device.y / scale, width: device.width / scale, height: device.height / scale };
  return (
    <div className="shot-layer" style={box}>
      <canvas ref={main} className="shot-canvas" width={device.width} height={device.height} />
      <canvas ref={draft} className="shot-canvas" width={device.width} height={device.height} />
      {pointed && outline(bounds(pointed, measureShotText), "shot-pointed")}
      {picked && outline(bounds(picked, measureShotText), "shot-picked")}
      {picked && handles &&
        grips(picked).map(({ grip, at }) => (
          <div
            key={grip}
            className="shot-handle"
            data-grip={grip}
            data-round={grip === "from" || grip === "to" ? "" : undefined}
            style={{ left: at.x, top: at.y }}
          />
        ))}
      {editing && <TextField sketch={sketch} />}
    </div>
  );
}

const EMPTY_SHAPES: readonly Shape[] = [];
