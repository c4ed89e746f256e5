/**
 * The page of a screenshot overlay ("shot-{n}", one per monitor). It waits,
 * showing nothing, until the engine has a frame for its monitor; fetches it,
 * draws it over the whole monitor and only then lets the window be shown; lets
 * the writer choose a region (a window with one click, the whole monitor, or a
 * dragged rectangle), adjust it, draw on it and send the picture, or cancel.
 * Afterwards it empties itself and waits for the next capture in the same
 * window. Every step goes to the screenshot log.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { createRoot } from "react-dom/client";
import { changeLanguage, currentLanguage, onLanguageChanged } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { listen, request } from "../services/bridge";
import { errorMessage } from "../services/errors";
import { composing } from "../services/keyboard";
import type { Settings } from "../services/settings";
import { type Pixels } from "./annotations";
import { AnnotationLayer } from "./AnnotationLayer";
import { compose, devicePixels, frameContext, insertSize, measureShotText, regionPixels } from "./compose";
import {
  clampPoint, drawn, handlePoint, HANDLES, hit, large, moved, nudge, resized, sizeLabel, snapTarget, toolbarPlace,
  type Handle, type Point, type Rect, type Size, type SnapWindow,
} from "./geometry";
import { shotAction, type ShotOutput } from "./keys";
import { logShotErrors, shotLog, shotReason } from "./log";
import { FRAME_EVENT } from "./service";
import { useSketch, type Pointed } from "./sketch";
import { ShotStyleRow, ShotToolbar, ShotTools } from "./Toolbar";
import "./overlay.css";

export { logShotErrors, shotLog, shotReason };

/** A drag shorter than this (Euclidean, logical pixels) is a click. */
const CLICK_TRAVEL = 3;
const LABEL_ABOVE = 24;
const LABEL_INSIDE = 4;
const ERROR_ABOVE = 30;
const OverlayLabel = /^shot-(\d+)$/;

/** The reply of `screenshotFrame`, as far as the page reads it. */
interface Described {
  generation: number;
  permission: "granted" | "denied";
  insert?: boolean;
  frame?: string;
  width?: number;
  height?: number;
  scale?: number;
  pixelWidth?: number;
  pixelHeight?: number;
  windows?: SnapWindow[];
}

type Shot =
  | { kind: "denied"; generation: number }
  | { kind: "frame"; generation: number; insert: boolean; bounds: Rect; scale: number; pixels: Size; windows: readonly SnapWindow[]; picture: ImageBitmap };

type Drag =
  | { kind: "draw"; from: Point; last: Point; moved: boolean }
  | { kind: "move"; start: Point; origin: Rect }
  | { kind: "resize"; handle: Handle; origin: Rect; last: Rect }
  | { kind: "sketch" };

/** The monitor of an overlay window's label ("shot-" and digits); null for a document window. */
export function overlayMonitor(label: string): number | null {
  const found = OverlayLabel.exec(label);
  return found ? Number(found[1]) : null;
}

/** Where the shell serves a frame of the capture under way. */
export function frameUrl(name: string): string {
  return `kavelu-shot://localhost/${encodeURIComponent(name)}`;
}

/** Listens to an event sent to this window only; answers the unsubscribe. */
export function onShotEvent(name: string, heard: () => void): () => void {
  return listen(name, () => heard());
}

const two = (value: number) => String(value).padStart(2, "0");

/** The file name a save offers: "ui.screenshotFileName" with the local date and time, and ".png". */
export function screenshotName(date: Date): string {
  const day = `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  const time = `${two(date.getHours())}.${two(date.getMinutes())}.${two(date.getSeconds())}`;
  return `${t("ui.screenshotFileName", { date: day, time })}.png`;
}

const CURSORS: Readonly<Record<string, string>> = {
  nw: "nwse-resize", se: "nwse-resize", ne: "nesw-resize", sw: "nesw-resize", n: "ns-resize", s: "ns-resize", e: "ew-resize", w: "ew-resize",
  inside: "move", shape: "move", end: "move",
};

const sizeOf = (r: Rect): Size => ({ width: r.width, height: r.height });
const isTextField = (element: Element | null) => element instanceof HTMLTextAreaElement || element instanceof HTMLInputElement;

async function decodeFrame(blob: Blob): Promise<ImageBitmap> {
  return createImageBitmap(blob);
}

function useLanguageRenders(): void {
  useSyncExternalStore(onLanguageChanged, currentLanguage, currentLanguage);
}

export function Overlay({ monitor }: { monitor: number }) {
  useLanguageRenders();
  const sketch = useSketch(() => ({ measure: measureShotText }));
  const [shot, setShotState] = useState<Shot | null>(null);
  const [selection, setSelectionState] = useState<Rect | null>(null);
  const [hover, setHover] = useState<SnapWindow | null>(null);
  const [dragging, setDragging] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState("");
  const [toolbarSize, setToolbarSize] = useState<Size>({ width: 0, height: 0 });
  const [pointed, setPointed] = useState<Pointed | "inside" | null>(null);
  // The handlers read the latest values from here, not from the last render.
  const live = useRef({ shot: null as Shot | null, selection: null as Rect | null, busy: false, space: false, drag: null as Drag | null });
  const generation = useRef(0);
  const frameCanvas = useRef<HTMLCanvasElement>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const pixelCache = useRef<{ key: string; pixels: Pixels | null } | null>(null);

  const setShot = (next: Shot | null) => {
    const before = live.current.shot;
    if (before?.kind === "frame" && before !== next) before.picture.close();
    live.current.shot = next;
    pixelCache.current = null;
    setShotState(next);
  };
  const setSelection = (next: Rect | null) => {
    live.current.selection = next;
    setSelectionState(next);
  };
  const setBusy = (next: boolean) => {
    live.current.busy = next;
    setBusyState(next);
  };

  const reset = useCallback(() => {
    setShot(null);
    setSelection(null);
    setHover(null);
    setError("");
    setPointed(null);
    live.current.drag = null;
    setDragging(false);
    sketch.reset();
  }, [sketch]);

  const cancel = useCallback(() => {
    reset();
    request({ type: "screenshotCancel" }).catch((failure) => shotLog(`screenshotCancel failed: ${shotReason(failure)}`));
  }, [reset]);

  const load = useCallback(async () => {
    try {
      const [described, settings] = await Promise.all([
        request<Described | null>({ type: "screenshotFrame", monitor }),
        request<Partial<Settings> | null>({ type: "settings" }),
      ]);
      await changeLanguage(settings?.language ?? "auto").catch(() => undefined);
      if (!described) {
        shotLog("described: no capture under way");
        reset();
        return;
      }
      shotLog(
        `described: capture ${described.generation}, permission ${described.permission}, frame ${described.frame ?? "none"}, ` +
          `${described.width}\u00d7${described.height} scale ${described.scale}, ${described.pixelWidth}\u00d7${described.pixelHeight} px, ` +
          `${described.windows?.length ?? 0} window(s), insert ${described.insert ?? false}`,
      );
      if (described.generation === generation.current) return;
      generation.current = described.generation;
      reset();
      if (described.permission === "denied" || !described.frame) {
        setShot({ kind: "denied", generation: described.generation });
        return;
      }
      const name = described.frame;
      const address = frameUrl(name);
      shotLog(`frame ${name}: fetching ${address}`);
      const response = await fetch(address, { cache: "no-store" });
      const blob = await response.blob();
      shotLog(`frame ${name}: status ${response.status}, ${blob.size} bytes`);
      const picture = await decodeFrame(blob);
      shotLog(`frame ${name}: decoded ${picture.width}\u00d7${picture.height}`);
      if (generation.current !== described.generation) {
        picture.close();
        return;
      }
      setShot({
        kind: "frame",
        generation: described.generation,
        insert: described.insert ?? false,
        bounds: { x: 0, y: 0, width: described.width ?? picture.width, height: described.height ?? picture.height },
        scale: described.scale || 1,
        pixels: { width: described.pixelWidth ?? picture.width, height: described.pixelHeight ?? picture.height },
        windows: described.windows ?? [],
        picture,
      });
    } catch (failure) {
      shotLog(`loading the frame failed, cancelling: ${shotReason(failure)}`);
      generation.current = 0;
      request({ type: "screenshotCancel" }).catch((again) => shotLog(`screenshotCancel failed: ${shotReason(again)}`));
    }
  }, [monitor, reset]);

  useEffect(() => {
    void load();
    const stop = onShotEvent(FRAME_EVENT, () => void load());
    const focused = () => shotLog("keyboard focus gained");
    window.addEventListener("focus", focused);
    return () => {
      stop();
      window.removeEventListener("focus", focused);
    };
  }, [load]);

  // In the same layout pass as the new shot: a hidden window may never get an animation frame.
  useLayoutEffect(() => {
    if (!shot) return;
    if (shot.kind === "frame") {
      const canvas = frameCanvas.current;
      const context = canvas ? frameContext(canvas) : null;
      context?.drawImage(shot.picture, 0, 0);
    }
    shotLog(`screenshotShown sent (${shot.kind}), page focused ${document.hasFocus()}`);
    request({ type: "screenshotShown", monitor }).catch((failure) => shotLog(`screenshotShown failed: ${shotReason(failure)}`));
  }, [shot, monitor]);

  // The toolbar is measured after every render; placing it settles after one more.
  useLayoutEffect(() => {
    const element = toolbar.current;
    if (!element) return;
    const width = element.offsetWidth;
    const height = element.offsetHeight;
    if (width !== toolbarSize.width || height !== toolbarSize.height) setToolbarSize({ width, height });
  });

  const frame = shot?.kind === "frame" ? shot : null;
  const device = frame && selection ? devicePixels(selection, frame.scale, frame.pixels) : null;
  const deviceKey = device ? `${frame!.generation}:${device.x},${device.y},${device.width},${device.height}` : "";
  const pixels = useCallback((): Pixels | null => {
    const canvas = frameCanvas.current;
    if (!canvas || !device) return null;
    if (pixelCache.current?.key !== deviceKey) pixelCache.current = { key: deviceKey, pixels: regionPixels(canvas, device) };
    return pixelCache.current.pixels;
    // The device region is named by its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [deviceKey]);

  const output = useCallback(
    async (kind: ShotOutput) => {
      const current = live.current.shot;
      const region = live.current.selection;
      const canvas = frameCanvas.current;
      if (current?.kind !== "frame" || !region || !canvas || live.current.busy) return;
      setBusy(true);
      setError("");
      try {
        const area = devicePixels(region, current.scale, current.pixels);
        const shapes = sketch.finish();
        const png = await compose(canvas, area, shapes, current.scale, kind === "insert" ? insertSize(area, current.scale) : undefined);
        await request({ type: "screenshotFinish", output: kind, png, name: screenshotName(new Date()) });
        reset();
      } catch (failure) {
        shotLog(`${kind} failed: ${shotReason(failure)}`);
        setError(errorMessage(failure));
      } finally {
        setBusy(false);
      }
    },
    [reset, sketch],
  );

  // Keys on the whole window.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const current = live.current.shot;
      if (!current || isTextField(document.activeElement) || composing(event)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        if (current.kind === "frame" && live.current.selection && sketch.key({ kind: "escape" })) return;
        cancel();
        return;
      }
      if (current.kind === "denied") return;
      if (event.key === " " || event.code === "Space") {
        live.current.space = true;
        event.preventDefault();
        return;
      }
      const region = live.current.selection;
      if (!region || live.current.busy) return;
      const action = shotAction(event);
      if (!action) return;
      switch (action.kind) {
        case "primary":
        case "copy":
        case "save":
          event.preventDefault();
          void output(action.kind === "save" ? "file" : action.kind === "copy" || !current.insert ? "clipboard" : "insert");
          return;
        case "nudge": {
          if (sketch.tool !== "select") return;
          const next = nudge(region, action.key, action.shift, current.bounds);
          event.preventDefault();
          if (next) setSelection(next);
          return;
        }
        default:
          if (sketch.key(action)) event.preventDefault();
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === " " || event.code === "Space") live.current.space = false;
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
    };
  }, [cancel, output, sketch]);

  if (!shot) return null;

  const at = (event: React.PointerEvent | React.MouseEvent): Point => ({ x: event.clientX, y: event.clientY });
  const relative = (p: Point, region: Rect): Point => ({ x: p.x - region.x, y: p.y - region.y });

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const current = live.current.shot;
    if (event.button !== 0 || live.current.busy || current?.kind !== "frame") return;
    const p = at(event);
    const region = live.current.selection;
    let drag: Drag | null = null;
    if (region) {
      const part = hit(region, p);
      const handle = part && part !== "inside" ? part : null;
      const regionFirst = sketch.tool === "select" && (handle !== null || live.current.space);
      if (!regionFirst && sketch.press(relative(p, region), sizeOf(region), event.shiftKey)) drag = { kind: "sketch" };
      else if (part === "inside" || (handle && live.current.space)) drag = { kind: "move", start: p, origin: region };
      else if (handle) drag = { kind: "resize", handle, origin: region, last: region };
      // A new region would carry the drawing off.
      else if (sketch.drawing.shapes.length > 0) return;
      else drag = { kind: "draw", from: p, last: p, moved: false };
    } else {
      drag = { kind: "draw", from: p, last: p, moved: false };
    }
    live.current.drag = drag;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    if (drag.kind !== "sketch") setDragging(true);
  };

  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const current = live.current.shot;
    if (current?.kind !== "frame") return;
    const p = at(event);
    const region = live.current.selection;
    const drag = live.current.drag;
    if (!drag) {
      if (!region) {
        setHover(snapTarget(current.windows, p, current.bounds));
        return;
      }
      const answer = sketch.hoverAt(relative(p, region), sizeOf(region), event.shiftKey);
      if (sketch.tool !== "select") return setPointed(null);
      const part = hit(region, p);
      setPointed(part && part !== "inside" ? part : (answer ?? part));
      return;
    }
    switch (drag.kind) {
      case "sketch":
        if (region) sketch.drag(relative(p, region), sizeOf(region), event.shiftKey);
        return;
      case "move":
        setSelection(moved(drag.origin, p.x - drag.start.x, p.y - drag.start.y, current.bounds));
        return;
      case "resize": {
        const next = resized(drag.origin, drag.handle, p, current.bounds);
        const before = live.current.selection ?? drag.origin;
        sketch.shift(before.x - next.x, before.y - next.y);
        drag.last = next;
        setSelection(next);
        return;
      }
      case "draw": {
        if (!drag.moved && Math.hypot(p.x - drag.from.x, p.y - drag.from.y) < CLICK_TRAVEL) return;
        drag.moved = true;
        // With Space held the region is carried instead of stretched.
        if (live.current.space) drag.from = clampPoint({ x: drag.from.x + p.x - drag.last.x, y: drag.from.y + p.y - drag.last.y }, current.bounds);
        drag.last = p;
        setSelection(drawn(drag.from, p, current.bounds, event.shiftKey));
        setHover(null);
        return;
      }
    }
  };

  const onPointerUp = () => {
    const current = live.current.shot;
    const drag = live.current.drag;
    live.current.drag = null;
    setDragging(false);
    if (!drag || current?.kind !== "frame") return;
    switch (drag.kind) {
      case "sketch":
        sketch.release();
        return;
      case "draw":
        if (!drag.moved) {
          const window = snapTarget(current.windows, drag.from, current.bounds);
          setSelection(window ? { x: window.x, y: window.y, width: window.width, height: window.height } : { ...current.bounds });
          setHover(null);
        } else if (!live.current.selection || !large(live.current.selection)) {
          setSelection(null);
        }
        return;
      case "resize": {
        const now = live.current.selection;
        if (now && !large(now)) {
          sketch.shift(drag.last.x - drag.origin.x, drag.last.y - drag.origin.y);
          setSelection(drag.origin);
        }
        return;
      }
      case "move":
        return;
    }
  };

  const onDoubleClick = (event: React.MouseEvent) => {
    const region = live.current.selection;
    if (!region || live.current.busy) return;
    sketch.reopen(relative(at(event), region));
  };

  if (shot.kind === "denied") {
    return (
      <div className="shot-overlay" data-theme="paper" data-state="denied" onContextMenu={(event) => event.preventDefault()}>
        <div className="shot-veil" />
        <div className="shot-denied" role="alertdialog" aria-label={t("ui.insertScreenshot")}>
          <p>{t("ui.shotPermission")}</p>
          <div className="shot-denied-actions">
            <button
              type="button"
              className="shot-button"
              data-primary=""
              onClick={() => {
                reset();
                request({ type: "screenshotSettings" }).catch((failure) => shotLog(`screenshotSettings failed: ${shotReason(failure)}`));
              }}
            >
              {t("ui.shotOpenSettings")}
            </button>
            <button type="button" className="shot-button" onClick={cancel}>
              {t("ui.cancel")}
            </button>
          </div>
        </div>
      </div>
    );
  }

  const shown: Rect | null = selection ?? hover;
  const pointerTool = sketch.tool === "select";
  const place = selection ? toolbarPlace(selection, toolbarSize, shot.bounds) : null;
  const cursor = !selection ? "crosshair" : pointerTool ? (pointed ? CURSORS[pointed] ?? "crosshair" : "crosshair") : sketch.tool === "text" ? "text" : "crosshair";
  const rectStyle = (r: Rect): CSSProperties => ({ left: r.x, top: r.y, width: r.width, height: r.height });
  return (
    <div
      className="shot-overlay"
      data-theme="paper"
      data-state={selection ? "selected" : "choosing"}
      data-tool={selection ? sketch.tool : undefined}
      data-pointer={selection && pointerTool && pointed ? pointed : undefined}
      style={{ cursor }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onDoubleClick={onDoubleClick}
      onContextMenu={(event) => event.preventDefault()}
    >
      <canvas
        ref={frameCanvas}
        className="shot-frame"
        width={shot.pixels.width}
        height={shot.pixels.height}
        style={{ width: shot.bounds.width, height: shot.bounds.height }}
      />
      {shown ? <div className={selection ? "shot-selection" : "shot-hover"} style={rectStyle(shown)} /> : <div className="shot-veil" />}
      {selection && device && <AnnotationLayer sketch={sketch} device={device} scale={shot.scale} pixels={pixels} handles={pointerTool && !dragging} />}
      {selection &&
        pointerTool &&
        HANDLES.map((handle) => {
          const point = handlePoint(selection, handle);
          return <div key={handle} className="shot-handle" data-handle={handle} style={{ left: point.x, top: point.y }} />;
        })}
      {shown && (
        <div className="shot-size" style={{ left: shown.x, top: shown.y < LABEL_ABOVE ? shown.y + LABEL_INSIDE : shown.y - LABEL_ABOVE }}>
          {sizeLabel(shown)}
        </div>
      )}
      {selection && !dragging && place && (
        <ShotToolbar
          ref={toolbar}
          insert={shot.insert}
          busy={busy}
          style={{ left: place.x, top: place.y }}
          side={place.side}
          onOutput={(kind) => void output(kind)}
          onCancel={cancel}
          tools={<ShotTools sketch={sketch} busy={busy} />}
          row={pointerTool ? null : <ShotStyleRow sketch={sketch} />}
        />
      )}
      {error && !dragging && place && (
        <div className="shot-error" role="alert" style={{ left: place.x, top: place.y - ERROR_ABOVE }}>
          {error}
        </div>
      )}
    </div>
  );
}

/** Mounts the overlay page in `root` for monitor `monitor`. */
export function mountOverlay(root: HTMLElement, monitor: number): void {
  const page = document.documentElement;
  page.dataset.theme = "paper";
  page.setAttribute("data-overlay", "");
  shotLog(`mounted, monitor ${monitor}, ${window.innerWidth}\u00d7${window.innerHeight}`);
  createRoot(root).render(<Overlay monitor={monitor} />);
}
