/**
 * The screenshots of one editor window: the hot key registered from here, the
 * pictures sent to this window placed in the tab in front (in the source view
 * when it is shown alone), and a picture that reached neither its file nor a
 * document kept as a notice until the writer places or copies it.
 */
import { useCallback, useRef, useState } from "react";
import type { Notice } from "../components/notices";
import { t } from "../i18n/translate";
import { writeClipboardImage } from "../services/bridge";
import * as store from "../stores/workspace";
import {
  importScreenshot, INSERT_IMAGES, useScreenshotInserts, useScreenshotShortcut, type ImageAsset, type InsertImagesDetail,
} from "../screenshot/service";

/** A screenshot that reached neither its file nor a document, kept with the reason until the writer places or copies it. */
interface FailedShot {
  id: number;
  text: string;
  png: string;
}

let failedShots = 0;

function pngBytes(base64: string): Uint8Array {
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

/**
 * The window's screenshots once it is `ready`, with the hot key `shortcut`;
 * `sourceAlone`: the tab in front shows only its source view. Answers whether
 * another program holds the hot key, and a notice for each kept picture.
 */
export function useWindowScreenshots(ready: boolean, shortcut: string, sourceAlone: boolean): { shortcutTaken: boolean; failures: Notice[] } {
  const [shotFailures, setShotFailures] = useState<FailedShot[]>([]);
  const shortcutTaken = useScreenshotShortcut(ready, shortcut, store.report);
  const front = useRef({ sourceAlone });
  front.current = { sourceAlone };
  const shotTarget = useCallback(() => {
    const now = store.activeSession();
    return now ? { id: now.info.id, path: now.info.path ?? null } : null;
  }, []);
  const placeShot = useCallback((asset: ImageAsset) => {
    const now = store.activeSession();
    if (!now || now.readOnly) return false;
    if (front.current.sourceAlone) {
      now.sourceView?.replaceSelection(`![${asset.name}](${asset.src})`);
      return true;
    }
    const detail: InsertImagesDetail = { key: now.key, assets: [asset] };
    window.dispatchEvent(new CustomEvent(INSERT_IMAGES, { detail }));
    return true;
  }, []);
  useScreenshotInserts(ready, {
    target: shotTarget,
    place: placeShot,
    report: store.report,
    keep: (text, png) => setShotFailures((list) => [...list, { id: ++failedShots, text, png }]),
  });
  const dropShotFailure = (id: number) => setShotFailures((list) => list.filter((f) => f.id !== id));
  // A kept screenshot is never lost: it can still go into the document or onto the clipboard.
  const failures: Notice[] = shotFailures.map((failure) => ({
    id: `shot-failed-${failure.id}`,
    tone: "error",
    text: failure.text,
    actions: [
      {
        label: t("ui.shotInsertHere"),
        run: () =>
          void store.run(async () => {
            // The notice stays until the picture is in a document: none in front, or
            // one open read-only, leaves it to be inserted or copied later.
            const target = shotTarget();
            if (!target || store.activeSession()?.readOnly) return;
            if (placeShot(await importScreenshot(target, failure.png))) dropShotFailure(failure.id);
          }),
      },
      { label: t("ui.shotCopyToClipboard"), run: () => void store.run(writeClipboardImage(pngBytes(failure.png), "")) },
    ],
    onDismiss: () => dropShotFailure(failure.id),
  }));
  return { shortcutTaken, failures };
}
