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
