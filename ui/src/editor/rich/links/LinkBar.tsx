/**
 * The link bar: a small bar naming where a link goes, with its open and copy
 * buttons. It comes up when the pointer rests on a link, or when the caret
 * rests inside one (so it is reachable without a mouse), and it only reads:
 * no decoration, no transaction. The same component makes a click with
 * Command (Ctrl elsewhere) follow a link, and a plain click in a document
 * open for reading only.
 */
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { t } from "../../../i18n/translate";
import { onMac, request, writeClipboardText } from "../../../services/bridge";
import { LocalizedError } from "../../../services/errors";
import { chromeBottom } from "../../find/FindPanel";
import { followLink, linkTarget, shortenAddress, watchLinkModifier } from "../../links";
import { CopyButton } from "../bars/FormatToolbar";
import type { WritingHost } from "../host";
import { isDragging, watchDragging } from "../drop/dragging";
import { selectedLink } from "../blocks/formats";
import { revealAnchor } from "../headings";

/** Rest on a link before the bar comes up, and the grace once the pointer is over neither. */
export const REST_MS = 300;
export const GRACE_MS = 200;
/** The bar's distance from the link's line, its height, the room kept from the window's edges and the address's width. */
export const BAR_GAP = 5;
export const BAR_HEIGHT = 29;
export const EDGE_ROOM = 8;
export const ADDRESS_WIDTH = 360;

interface Spot {
  href: string;
  top: number;
  left: number;
  /** For a link in right-to-left text, where the bar ends, until it is measured. */
  end: number | null;
}

function sameSpot(a: Spot | null, b: Spot | null): boolean {
  if (a === null || b === null) return a === b;
  return a.href === b.href && a.top === b.top && a.left === b.left && a.end === b.end;
}

/** A rectangle the bar hangs from. */
interface LineBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/**
 * Where the bar hangs for a line box: above it, as the selection bar hangs,
 * unless that would come within `EDGE_ROOM` of the highest of the shell's
 * bars, the pane's top and the window's top; then under it. None when the
 * box ends above the shell's bars.
 */
export function linkBarSpot(box: LineBox, covered: number, paneTop: number, rtl: boolean): Omit<Spot, "href"> | null {
  if (box.bottom <= covered) return null;
  let top = box.top - BAR_GAP - BAR_HEIGHT;
  if (top < Math.max(covered, paneTop, 0) + EDGE_ROOM) top = box.bottom + BAR_GAP;
  return { top, left: Math.max(EDGE_ROOM, box.left), end: rtl ? box.right : null };
}

/** The address of a link element: the link mark at its place, exactly as the Markdown has it; else its written attribute. */
export function addressOf(view: EditorView, element: HTMLElement): string {
  try {
    const pos = view.posAtDOM(element, 0);
    const $pos = view.state.doc.resolve(pos);
    const mark = [...$pos.marks(), ...($pos.nodeAfter?.marks ?? [])].find((m) => m.type.name === "link");
    if (mark) return String(mark.attrs.href ?? "");
  } catch {
    // An element the view has already redrawn.
  }
  return element.getAttribute("href") ?? "";
}

function isRtl(element: Element | null): boolean {
  return !!element && getComputedStyle(element).direction === "rtl";
}

export interface LinkBarProps {
  controller: WritingHost;
  /** The document's path, or null when never saved. */
  path: string | null;
  immersive: boolean;
  chromeVisible: boolean;
  readOnly: boolean;
  openDocument(path: string, anchor?: string): void;
}

export function LinkBar(props: LinkBarProps) {
  const { controller } = props;
  const view = controller.view;
  const [spot, setSpot] = useState<Spot | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const spotRef = useRef<Spot | null>(null);
  spotRef.current = spot;

  useEffect(() => {
    let current: HTMLElement | null = null;
    let byPointer = false;
    let dismissed: { from: number; to: number } | null = null;
    let rest: ReturnType<typeof setTimeout> | undefined;
    let grace: ReturnType<typeof setTimeout> | undefined;
    const covered = () => chromeBottom(!latest.current.immersive || latest.current.chromeVisible);
    const paneTop = () => controller.root.closest(".writing-scroll")?.getBoundingClientRect().top ?? 0;
    const busy = () => controller.isComposing() || isDragging() || !view.state.selection.empty;
    const show = (href: string, box: LineBox, rtl: boolean, pointer: boolean) => {
      const place = linkBarSpot(box, covered(), paneTop(), rtl);
      byPointer = pointer && place !== null;
      const next = place ? { href, ...place } : null;
      // Typing in a link asks again on every key: a bar where it stands is not drawn anew.
      setSpot((was) => (sameSpot(was, next) ? was : next));
    };
    const hide = () => {
      byPointer = false;
      setSpot(null);
    };
    const fromCaret = () => {
      if (byPointer) return;
      if (busy() || !view.hasFocus()) return hide();
      const link = selectedLink(view.state);
      if (!link) {
        dismissed = null;
        return hide();
      }
      if (dismissed && dismissed.from === link.from && dismissed.to === link.to) return hide();
      let box: LineBox;
      try {
        box = view.coordsAtPos(link.from, 1);
      } catch {
        return hide();
      }
      const dom = view.domAtPos(link.from).node;
      show(link.href, box, isRtl(dom instanceof Element ? dom : dom.parentElement), false);
    };
    const letGo = () => {
      clearTimeout(grace);
      if (!byPointer) return;
      hide();
      fromCaret();
    };
    const linkUnder = (target: EventTarget | null): HTMLElement | null => {
      const element = target instanceof Element ? target.closest<HTMLElement>("a") : null;
      return element && view.dom.contains(element) ? element : null;
    };
    const onMove = (event: PointerEvent) => {
      if (isDragging()) return;
      if (bar.current?.contains(event.target as Node)) {
        clearTimeout(grace);
        return;
      }
      const link = linkUnder(event.target);
      if (link) {
        clearTimeout(grace);
        const y = event.clientY;
        if (link === current) return;
        current = link;
        clearTimeout(rest);
        rest = setTimeout(() => {
          if (!link.isConnected || current !== link || busy()) return;
          const lines = [...link.getClientRects()];
          const line = lines.find((r) => y >= r.top && y <= r.bottom) ?? lines[0] ?? link.getBoundingClientRect();
          show(addressOf(view, link), line, isRtl(link), true);
        }, REST_MS);
        return;
      }
      current = null;
      clearTimeout(rest);
      if (byPointer) {
        clearTimeout(grace);
        grace = setTimeout(letGo, GRACE_MS);
      }
    };
    const onPress = (event: PointerEvent) => {
      if (bar.current?.contains(event.target as Node)) return;
      current = null;
      clearTimeout(rest);
      if (byPointer) letGo();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        const link = selectedLink(view.state);
        if (link && view.hasFocus()) dismissed = { from: link.from, to: link.to };
      }
      if (byPointer) letGo();
      else if (spotRef.current) hide();
    };
    const onScroll = () => {
      if (byPointer) letGo();
      else if (spotRef.current) fromCaret();
    };
    // A press on a link never follows it, except with the command key or in a document open for reading.
    const onClick = (event: MouseEvent) => {
      const link = linkUnder(event.target);
      if (!link) return;
      event.preventDefault();
      if (event.button !== 0) return;
      const mac = onMac();
      const modified = mac ? event.metaKey : event.ctrlKey;
      if (!modified && !latest.current.readOnly) return;
      follow(addressOf(view, link));
    };
    const stopView = controller.subscribe(fromCaret);
    const stopDrag = watchDragging(fromCaret);
    const stopModifier = watchLinkModifier(view.dom as HTMLElement, onMac());
    document.addEventListener("selectionchange", fromCaret);
    document.addEventListener("pointerup", fromCaret);
    document.addEventListener("pointermove", onMove, true);
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onScroll);
    view.dom.addEventListener("click", onClick);
    // A caret already resting in a link when the bar's watch begins.
    fromCaret();
    return () => {
      clearTimeout(rest);
      clearTimeout(grace);
      stopView();
      stopDrag();
      stopModifier();
      document.removeEventListener("selectionchange", fromCaret);
      document.removeEventListener("pointerup", fromCaret);
      document.removeEventListener("pointermove", onMove, true);
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onScroll);
      view.dom.removeEventListener("click", onClick);
    };
    // The path and the open action change with every render of the pane; they are read through `latest`.
  }, [controller, view]);

  const follow = (href: string) => {
    const { path, openDocument } = latest.current;
    followLink(href, path, {
      openDocument,
      report: (failure) => controller.notify(failure.cause ?? new LocalizedError(failure.key, failure.values ?? {})),
      reveal: (anchor) => revealAnchor(view, anchor),
      openExternal: (url) => request({ type: "openExternal", url }),
    });
  };

  // Once drawn, the bar is kept inside the window.
  useLayoutEffect(() => {
    const element = bar.current;
    if (!spot || !element) return;
    const width = element.getBoundingClientRect().width;
    const wanted = spot.end !== null ? spot.end - width : spot.left;
    const left = Math.max(EDGE_ROOM, Math.min(wanted, window.innerWidth - width - EDGE_ROOM));
    element.style.left = `${left}px`;
  }, [spot]);

  if (!spot) return null;
  const openable = linkTarget(spot.href, props.path) !== null;
  return (
    <div
      ref={bar}
      className="link-bar"
      role="toolbar"
      aria-label={t("ui.link")}
      style={{ position: "fixed", top: spot.top, left: spot.end !== null ? spot.end : spot.left }}
      onMouseDown={(event) => event.preventDefault()}
    >
      <button
        type="button"
        className="format-button"
        data-link-action="open"
        disabled={!openable}
        title={t(openable ? "ui.openLink" : "ui.linkNotOpenable")}
        aria-label={t("ui.openLink")}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => follow(spot.href)}
      >
        ↗
      </button>
      <CopyButton
        label={t("ui.copyLink")}
        attributes={{ "data-link-action": "copy" }}
        copy={() =>
          writeClipboardText(spot.href).then(
            () => true,
            (error) => {
              controller.notify(error);
              return false;
            },
          )
        }
      />
      <span className="link-address" dir="ltr" title={spot.href}>
        {shortenAddress(spot.href, ADDRESS_WIDTH)}
      </span>
    </div>
  );
}
