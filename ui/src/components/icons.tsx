/** The frame's icons: a 16-unit square, a 1.3-unit stroke in the text colour, no fill. */
import type { ReactNode } from "react";

function Svg({ size = 15, children }: { size?: number; children: ReactNode }) {
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.3}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const DocumentIcon = ({ size }: { size?: number }) => (
  <Svg size={size}>
    <path d="M4 1.5h5.5L12.5 4.5v10h-8.5z M9.5 1.5v3h3" />
  </Svg>
);

export const FolderIcon = ({ size }: { size?: number }) => (
  <Svg size={size}>
    <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
  </Svg>
);

/** Four brackets pointing out, or in while immersive. */
export const Corners = ({ inward, size }: { inward: boolean; size?: number }) => (
  <Svg size={size}>
    {inward ? (
      <path d="M5.5 1.5v4h-4 M10.5 1.5v4h4 M5.5 14.5v-4h-4 M10.5 14.5v-4h4" />
    ) : (
      <path d="M1.5 5.5v-4h4 M14.5 5.5v-4h-4 M1.5 10.5v4h4 M14.5 10.5v4h-4" />
    )}
  </Svg>
);

export const ListChevron = () => (
  <Svg size={14}>
    <path d="M4 6l4 4 4-4" />
  </Svg>
);

/** The brand mark: the silhouette in the theme's brand colour. */
export function BrandMark({ size = 22 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" focusable="false">
      <path d="M50 6 C74 6 94 26 94 50 C94 74 74 94 50 94 C26 94 6 74 6 50 C6 26 26 6 50 6 Z" fill="var(--brand)" />
      <path d="M34 28 L34 72 M34 52 L64 28 M42 46 L66 72" stroke="#fff" strokeOpacity={0.85} strokeWidth={8} strokeLinecap="round" fill="none" />
    </svg>
  );
}

/** The action icons' drawings, by id, in the library's order; new ids only ever go at the end. */
const ACTION_ICONS = {
  translate: "M1.5 3.5h7 M5 2v1.5 M3 3.5c.5 2.5 2.5 4.5 4.5 5 M7 3.5c-.5 2.5-2.5 4.5-4.5 5 M8.5 14l3-7.5 3 7.5 M9.7 11.5h3.6",
  explain: "M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z M6 6.2a2 2 0 1 1 2.8 1.8c-.5.3-.8.7-.8 1.3v.5 M8 11.6v.1",
  rewrite: "M10.5 2.5l3 3-8 8h-3v-3z M9 4l3 3",
  proofread: "M2 3.5h9 M2 6.5h9 M2 9.5h4.5 M8.5 11.5l2 2 3.5-4",
  polish: "M6.5 2l1.2 3.3L11 6.5 7.7 7.7 6.5 11 5.3 7.7 2 6.5l3.3-1.2z M12 9.5l.6 1.4 1.4.6-1.4.6-.6 1.4-.6-1.4-1.4-.6 1.4-.6z",
  shorten: "M1.5 8h13 M8 1.5v3.5 M6.5 3.5L8 5l1.5-1.5 M8 14.5V11 M6.5 12.5L8 11l1.5 1.5",
  summarize: "M2 3.5h12 M2 6.5h9.5 M2 9.5h7 M2 12.5h4.5",
  ask: "M2.5 3h11v7.5h-6l-3 3v-3h-2z",
  sparkle: "M8 1.5l1.6 4.9L14.5 8l-4.9 1.6L8 14.5 6.4 9.6 1.5 8l4.9-1.6z",
  pen: "M8 1.5l4.5 5-4.5 8-4.5-8z M8 14.5V8.5 M8 8.5a1 1 0 1 0 0-2 1 1 0 0 0 0 2z",
  book: "M8 4c-1.5-1.3-3.7-1.7-6.5-1.5v10c2.8-.2 5 .2 6.5 1.5 1.5-1.3 3.7-1.7 6.5-1.5v-10C11.7 2.3 9.5 2.7 8 4z M8 4v10",
  list: "M2.5 4h.1 M2.5 8h.1 M2.5 12h.1 M5.5 4h8 M5.5 8h8 M5.5 12h8",
  check: "M2.5 8.5l3.5 3.5 7.5-8",
  globe: "M8 14.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z M1.5 8h13 M8 1.5c-2 2-2.6 4.2-2.6 6.5s.6 4.5 2.6 6.5 M8 1.5c2 2 2.6 4.2 2.6 6.5s-.6 4.5-2.6 6.5",
  question: "M5 5.2a3 3 0 1 1 4.3 2.7c-.8.4-1.3 1-1.3 1.9v.7 M8 13.4v.1",
  quote: "M6.5 4.5c-2.5.7-4 2.3-4 4.5v2.5h3.5V8.5H3 M13.5 4.5c-2.5.7-4 2.3-4 4.5v2.5H13V8.5h-3",
  scissors: "M4 6a2 2 0 1 0 0-4 2 2 0 0 0 0 4z M4 14a2 2 0 1 0 0-4 2 2 0 0 0 0 4z M5.6 5.2L14 12.5 M5.6 10.8L14 3.5",
  wand: "M2 14l8.5-8.5 M9 4l1.5-1.5 3 3L12 7 M12.5 1.5v1.5 M14.5 3.5H13 M3.5 2.5l.5 1 1 .5-1 .5-.5 1-.5-1-1-.5 1-.5z",
  bulb: "M6 12.5h4 M6.5 14.5h3 M8 1.5a4.5 4.5 0 0 0-2.6 8.2c.4.3.6.7.6 1.2v.6h4v-.6c0-.5.2-.9.6-1.2A4.5 4.5 0 0 0 8 1.5z",
  tag: "M1.5 2.5v5l7 7 6-6-7-7h-5z M4.8 5.3h.1",
  table: "M1.5 2.5h13v11h-13z M1.5 6h13 M1.5 9.7h13 M6 6v7.5 M10.5 6v7.5",
  code: "M5 4.5L1.5 8 5 11.5 M11 4.5L14.5 8 11 11.5 M9.3 3L6.7 13",
  link: "M6.8 9.2a3 3 0 0 0 4.2 0l2.4-2.4a3 3 0 0 0-4.2-4.2l-.8.8 M9.2 6.8a3 3 0 0 0-4.2 0L2.6 9.2a3 3 0 0 0 4.2 4.2l.8-.8",
  mail: "M1.5 3.5h13v9h-13z M1.5 3.5L8 9l6.5-5.5",
} as const;

export type IconId = keyof typeof ACTION_ICONS;

/** Every icon id of the library, in its order. */
export const ICON_IDS = Object.keys(ACTION_ICONS) as readonly IconId[];

/** An action's icon by id; an id the library lacks is drawn as "sparkle". */
export function Icon({ id, size = 15 }: { id: string; size?: number }) {
  const drawing = (ACTION_ICONS as Record<string, string>)[id] ?? ACTION_ICONS.sparkle;
  return (
    <Svg size={size}>
      <path d={drawing} />
    </Svg>
  );
}
