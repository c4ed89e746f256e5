import { useEffect, useMemo, useRef, useState } from "react";
import { t } from "../i18n/translate";
import { arrivalInFront, noticeKey, NOTICE_TTL, persists, sortNotices, type Notice, type NoticeTone } from "./notices";

export interface NoticesProps {
  notices: readonly Notice[];
  /** Bring the notice with `id` forward each time its `count` moves. */
  raise?: readonly { id: string; count: number }[];
}

function useWindowHidden(): boolean {
  const [hidden, setHidden] = useState(() => document.visibilityState === "hidden");
  useEffect(() => {
    const update = () => setHidden(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return hidden;
}

/**
 * The one notice slot between the top bar and the document. It shows one
 * notice at a time, errors first; a notice that only reports goes after
 * eight seconds in front, held while the pointer or focus is on it.
 */
export function Notices({ notices, raise = [] }: NoticesProps) {
  const [heldBack, setHeldBack] = useState<ReadonlySet<string>>(() => new Set());
  const [cursor, setCursor] = useState(0);
  const [hover, setHover] = useState<string | null>(null);
  const [focus, setFocus] = useState<string | null>(null);
  const hidden = useWindowHidden();
  const seen = useRef(new Map<string, number>());
  const sorted = useMemo(() => sortNotices(notices, heldBack), [notices, heldBack]);

  // What the slot held when its notices last changed, and what was in front then:
  // the newcomers are told apart from it.
  const shownKeys = sorted.map(noticeKey).join("\u0001");
  const [last, setLast] = useState<{ keys: string; tones: readonly NoticeTone[] }>({ keys: "", tones: [] });

  // Raising: the first entry whose count moved while its notice is present takes the cursor.
  let next = cursor;
  let raised = false;
  for (const entry of raise) {
    const index = sorted.findIndex((n) => n.id === entry.id);
    if (index >= 0 && seen.current.get(entry.id) !== entry.count) {
      seen.current.set(entry.id, entry.count);
      next = index;
      raised = true;
      break;
    }
  }
  // A newcomer more serious than the notice in front takes the front: a warning never
  // waits behind information, nor an error behind either.
  if (shownKeys !== last.keys) {
    const before = new Set(last.keys ? last.keys.split("\u0001") : []);
    const front = raised ? sorted[next]!.tone : last.tones.length ? last.tones[cursor % last.tones.length]! : null;
    next = arrivalInFront(sorted, before, front) ?? next;
    setLast({ keys: shownKeys, tones: sorted.map((n) => n.tone) });
  }
  if (next !== cursor) setCursor(next);

  // Held-back keys whose notice went away are forgotten, so a later raise shows again.
  const presentKeys = notices.map(noticeKey).join("\u0001");
  useEffect(() => {
    const present = new Set(presentKeys.split("\u0001"));
    setHeldBack((held) => {
      const kept = [...held].filter((k) => present.has(k));
      return kept.length === held.size ? held : new Set(kept);
    });
  }, [presentKeys]);

  const front = sorted.length ? sorted[cursor % sorted.length]! : null;
  const frontKey = front ? noticeKey(front) : null;
  const counting = front !== null && !persists(front) && hover !== frontKey && focus !== frontKey && !hidden;

  // Time left for the notice in front; restarts whenever another notice comes to the front.
  const left = useRef({ key: null as string | null, ms: NOTICE_TTL });
  if (left.current.key !== frontKey) left.current = { key: frontKey, ms: NOTICE_TTL };
  const frontRef = useRef(front);
  frontRef.current = front;

  useEffect(() => {
    if (!counting || !frontKey) return;
    const started = Date.now();
    const timer = setTimeout(() => {
      const current = frontRef.current;
      if (!current || noticeKey(current) !== frontKey) return;
      left.current.ms = 0;
      if (current.onDismiss) current.onDismiss();
      else setHeldBack((held) => new Set([...held, frontKey]));
    }, left.current.ms);
    return () => {
      clearTimeout(timer);
      if (left.current.key === frontKey) left.current.ms = Math.max(0, left.current.ms - (Date.now() - started));
    };
  }, [counting, frontKey]);

  const error = front?.tone === "error";
  return (
    <div className="notice-slot" aria-live={error ? "off" : "polite"}>
      {front && (
        <section
          className={`notice notice-${front.tone}`}
          role={error ? "alert" : "status"}
          aria-label={t("ui.notices")}
          data-notice={front.id}
          onPointerEnter={() => setHover(frontKey)}
          onPointerLeave={() => setHover(null)}
          onFocus={() => setFocus(frontKey)}
          onBlur={(event) => {
            if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocus(null);
          }}
        >
          <span className="notice-text">{front.text}</span>
          {front.actions?.map((action, i) => (
            <button key={i} type="button" className="notice-action" onClick={() => action.run()}>
              {action.label}
            </button>
          ))}
          {sorted.length > 1 && (
            <button type="button" className="notice-more" onClick={() => setCursor((c) => (c % sorted.length) + 1)}>
              {t("ui.moreNotices", { count: sorted.length - 1 })}
            </button>
          )}
          {front.onDismiss && (
            <button type="button" className="notice-dismiss" aria-label={t(error ? "ui.closeError" : "ui.closeNotice")} onClick={front.onDismiss}>
              ×
            </button>
          )}
          {front.progress !== undefined && (
            <div
              className="notice-progress"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(Math.min(1, Math.max(0, front.progress)) * 100)}
              style={{ inlineSize: `${Math.min(1, Math.max(0, front.progress)) * 100}%` }}
            />
          )}
        </section>
      )}
    </div>
  );
}
