/**
 * The document window's part in a screenshot: registering the hot key,
 * starting a capture from the window, and taking in the pictures the engine
 * keeps for this window, each stored as an asset beside the document in front.
 * None of this loads the overlay's own code.
 */
import { useEffect, useRef, useState } from "react";
import type { Command } from "../commands/command";
import { t } from "../i18n/translate";
import { inDesktop, listen, request } from "../services/bridge";
import { errorMessage, LocalizedError } from "../services/errors";
import { fileName } from "../services/paths";
import { shotLog, shotReason } from "./log";

/** To an overlay: a new frame waits. */
export const FRAME_EVENT = "kavelu:shot";
/** From the engine to a document window: pictures wait for it. */
export const INSERT_EVENT = "kavelu:screenshot";
/** Inside a window, to the writing view of one tab: place these pictures at the caret. */
export const INSERT_IMAGES = "kavelu:insert-images";

/** A stored picture: its relative link and its file name. */
export interface ImageAsset {
  src: string;
  name: string;
}

export interface InsertImagesDetail {
  key: string;
  assets: ImageAsset[];
}

/** The reply of `screenshotStart`, as far as the window reads it. */
export interface Started {
  generation: number;
  permission: "granted" | "denied";
  monitors: unknown[];
}

/** The reply of `screenshotTake`. */
export interface Waiting {
  pictures?: string[];
  failures?: unknown[];
  /** The picture of each failed save, in the order of `failures`. */
  unsaved?: string[];
}

/** Whether this system has screenshots: wherever the desktop program runs. */
export function screenshotSupported(): boolean {
  return inDesktop();
}

const nextFrame = () => new Promise<void>((done) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => done()) : setTimeout(done, 16)));

/** Starts a capture from this window, once the palette or menu it was chosen from is off the screen. */
export async function startScreenshot(): Promise<Started> {
  shotLog("insert screenshot chosen");
  await nextFrame();
  await nextFrame();
  let started: Started;
  try {
    started = await request<Started>({ type: "screenshotStart" });
  } catch (error) {
    shotLog(`screenshotStart failed: ${shotReason(error)}`);
    throw error;
  }
  shotLog(`screenshotStart answered: capture ${started?.generation}, permission ${started?.permission}, ${started?.monitors?.length ?? 0} monitor(s)`);
  return started;
}

/** The command that offers a screenshot, in the palette, the menus and the writing view's menu. */
export function screenshotCommand(run: () => void, disabled: boolean): Command {
  return {
    id: "image.screenshot",
    label: t("ui.insertScreenshot"),
    group: "document",
    aliases: ["screenshot screen capture snip grab"],
    glyph: "\u26f6",
    disabled,
    run,
  };
}

/** "notes-{word}.png" for "notes.md"; the word alone for a document without a path. */
export function screenshotAssetName(path: string | null | undefined): string {
  const word = t("ui.shotAssetWord");
  if (!path) return `${word}.png`;
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  return `${dot < 0 ? name : name.slice(0, dot)}-${word}.png`;
}

/** The document in front, as the pictures need it. */
export interface InsertTarget {
  id: string;
  path?: string | null;
}

export interface InsertHooks {
  target(): InsertTarget | null;
  place(asset: ImageAsset): void;
  report(error: unknown): void;
  /**
   * A picture that could not reach a document or a file (a save that failed after
   * the overlay closed, no document in front, an import refused): the window keeps
   * it, with the reason, for the writer to insert or copy; it is never dropped.
   */
  keep?(reason: string, png: string): void;
}

/** Stores a picture beside the document under the numbered screenshot name. */
export function importScreenshot(target: InsertTarget, png: string): Promise<ImageAsset> {
  return request<ImageAsset>({ type: "assetImport", id: target.id, input: { kind: "numbered", name: screenshotAssetName(target.path), base64: png } });
}

/** One take: every picture waiting for this window into the document in front, in the order sent. */
export async function takeScreenshots(hooks: InsertHooks): Promise<void> {
  const keep = (reason: string, png: string) => (hooks.keep ? hooks.keep(reason, png) : hooks.report(new Error(reason)));
  let pictures: string[] = [];
  let placed = 0;
  try {
    const waiting = await request<Waiting | null>({ type: "screenshotTake" });
    pictures = waiting?.pictures ?? [];
    const failures = waiting?.failures ?? [];
    const unsaved = waiting?.unsaved ?? [];
    if (pictures.length > 0 || failures.length > 0) shotLog(`took ${pictures.length} picture(s) and ${failures.length} failed save(s)`);
    failures.forEach((failure, i) => {
      const error = new LocalizedError("ui.shotSaveFailed", { reason: errorMessage(failure) });
      const png = unsaved[i];
      if (png) keep(error.message, png);
      else hooks.report(error);
    });
    for (const picture of pictures) {
      const target = hooks.target();
      if (!target) {
        shotLog("no document to insert the picture into");
        for (const rest of pictures.slice(placed)) keep(t("ui.shotNoDocument"), rest);
        return;
      }
      hooks.place(await importScreenshot(target, picture));
      placed++;
    }
  } catch (error) {
    shotLog(`inserting failed: ${shotReason(error)}`);
    if (placed < pictures.length) for (const rest of pictures.slice(placed)) keep(errorMessage(error), rest);
    else hooks.report(error);
  }
}

/**
 * Takes in the pictures that wait for this window: once when it becomes
 * ready (one may have arrived while it loaded) and on every "kavelu:screenshot",
 * one take after another.
 */
export function useScreenshotInserts(ready: boolean, hooks: InsertHooks): void {
  const latest = useRef(hooks);
  latest.current = hooks;
  useEffect(() => {
    if (!ready || !screenshotSupported()) return;
    let live = true;
    let chain: Promise<void> = Promise.resolve();
    const take = () => {
      chain = chain.then(() => (live ? takeScreenshots({
        target: () => latest.current.target(),
        place: (asset) => latest.current.place(asset),
        report: (error) => latest.current.report(error),
        keep: (reason, png) => (latest.current.keep ? latest.current.keep(reason, png) : latest.current.report(new Error(reason))),
      }) : undefined));
    };
    take();
    const stop = listen(INSERT_EVENT, take);
    return () => {
      live = false;
      stop();
    };
  }, [ready]);
}

/**
 * Registers the settings' hot key once the window is ready and again whenever
 * it changes; answers whether another program holds it. A late reply (the key
 * changed again, or the window's shell went away) is ignored.
 */
export function useScreenshotShortcut(ready: boolean, accelerator: string, report: (error: unknown) => void): boolean {
  const [taken, setTaken] = useState(false);
  const reporter = useRef(report);
  reporter.current = report;
  useEffect(() => {
    if (!ready || !screenshotSupported()) return;
    let live = true;
    request<{ registered?: boolean }>({ type: "screenshotShortcut", accelerator }).then(
      (reply) => live && setTaken(!reply?.registered),
      (error) => live && reporter.current(error),
    );
    return () => {
      live = false;
    };
  }, [ready, accelerator]);
  return taken;
}
