/** The notice record and the rules of the one notice slot. */

export type NoticeTone = "error" | "warning" | "info";

export interface NoticeAction {
  label: string;
  run: () => void;
}

/** Something the window tells the writer; `id` names the condition it reports. */
export interface Notice {
  id: string;
  tone: NoticeTone;
  text: string;
  actions?: NoticeAction[];
  /** The "×" button; also called when a reporting notice times out. */
  onDismiss?: () => void;
  /** A hairline along the banner's foot, 0 to 1. */
  progress?: number;
  persist?: boolean;
}

/** How long a notice that only reports stays up unattended. */
export const NOTICE_TTL = 8000;

const TONE_ORDER: Record<NoticeTone, number> = { error: 0, warning: 1, info: 2 };

/** A notice's identity in the slot: two texts under one id are two notices. */
export function noticeKey(notice: Notice): string {
  return `${notice.id}\n${notice.text}`;
}

/** Whether a notice waits for the writer rather than timing out. */
export function persists(notice: Notice): boolean {
  if (notice.persist !== undefined) return notice.persist;
  return (
    (notice.actions?.length ?? 0) > 0 ||
    notice.progress !== undefined ||
    notice.id.startsWith("conflict:") ||
    notice.id === "file-status" ||
    notice.id === "availability"
  );
}

/** The notices that may show, errors first, then warnings, then information, each tone in the caller's order. */
export function sortNotices(notices: readonly Notice[], heldBack: ReadonlySet<string>): Notice[] {
  return notices
    .filter((n) => !heldBack.has(noticeKey(n)))
    .map((n, i) => ({ n, i }))
    .sort((a, b) => TONE_ORDER[a.n.tone] - TONE_ORDER[b.n.tone] || a.i - b.i)
    .map(({ n }) => n);
}

/**
 * Where the cursor goes when notices arrive: to the most serious newcomer of `sorted`
 * (a sorted list) when its tone is more serious than `front`, the tone of the notice
 * that was in front, or when nothing was; null leaves the cursor where it is, so a
 * newcomer of the same or a milder tone never takes the front from what the writer reads.
 */
export function arrivalInFront(sorted: readonly Notice[], before: ReadonlySet<string>, front: NoticeTone | null): number | null {
  const index = sorted.findIndex((n) => !before.has(noticeKey(n)));
  if (index < 0) return null;
  return front === null || TONE_ORDER[sorted[index]!.tone] < TONE_ORDER[front] ? index : null;
}
