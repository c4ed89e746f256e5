/**
 * The overlay's toolbar beside the region: the tools, undo and redo and the
 * outputs on the first row, and on a second row the style of the tool in
 * hand. Every button names its key in its title. A press on the toolbar never
 * reaches the overlay and does not take the focus, so a text being typed
 * keeps it and takes the colour or size chosen here.
 */
import type { CSSProperties, ReactNode, Ref } from "react";
import { t } from "../i18n/translate";
import { formatAccelerator } from "../commands/accelerator";
import { onMac } from "../services/bridge";
import { COLOURS, TEXT_SIZES, WEIGHTS } from "./annotations";
import type { Side } from "./geometry";
import { TOOL_KEYS, TOOLS, type ShotOutput, type Tool } from "./keys";
import type { Sketch } from "./sketch";

const TOOL_LABELS: Readonly<Record<Tool, string>> = {
  select: "ui.shotSelect", rect: "ui.shotRect", ellipse: "ui.shotEllipse", arrow: "ui.shotArrow", pen: "ui.shotPen", text: "ui.shotText", mosaic: "ui.shotMosaic",
};
const COLOUR_LABELS = ["ui.shotRed", "ui.shotYellow", "ui.shotBlue", "ui.shotGreen", "ui.shotBlack", "ui.shotGrey", "ui.shotWhite"];
const WEIGHT_LABELS = ["ui.shotThin", "ui.shotMedium", "ui.shotThick"];
const WEIGHT_DOTS = [4, 7, 11];
const SIZE_LABELS = ["ui.shotSmall", "ui.shotMid", "ui.shotLarge"];
const SIZE_LETTERS = [10, 13, 17];

function Glyph({ children }: { children: ReactNode }) {
  return (
    <svg className="shot-glyph" width="15" height="15" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

const GLYPHS: Readonly<Record<Tool | "undo" | "redo" | "copy" | "save" | "insert" | "cancel", ReactNode>> = {
  select: <path d="M4 2.5v10l2.8-2.6 1.9 4.1 1.6-.8-1.9-4h3.8z" />,
  rect: <rect x="2.5" y="3.5" width="11" height="9" rx="0.5" />,
  ellipse: <ellipse cx="8" cy="8" rx="5.5" ry="4.5" />,
  arrow: <path d="M3 13L13 3M7.5 3H13v5.5" />,
  pen: <path d="M2.5 13.5c2-1 2.5-3.5 4.5-5.5l4-4 1.5 1.5-4 4c-2 2-4.5 2.5-6 4z" />,
  text: <path d="M3.5 4V2.5h9V4M8 2.5v11M6 13.5h4" />,
  mosaic: <path d="M2.5 2.5h4v4h-4zM9.5 2.5h4v4h-4zM6 6h4v4H6zM2.5 9.5h4v4h-4zM9.5 9.5h4v4h-4z" />,
  undo: <path d="M5.5 3.5L2.5 6.5l3 3M2.5 6.5h7a4 4 0 010 8H7" />,
  redo: <path d="M10.5 3.5l3 3-3 3M13.5 6.5h-7a4 4 0 000 8H9" />,
  copy: <path d="M5.5 5.5h8v8h-8zM10.5 5.5v-3h-8v8h3" />,
  save: <path d="M8 2.5v8M4.5 7l3.5 3.5L11.5 7M2.5 13.5h11" />,
  insert: <path d="M13 3v5.5a2 2 0 01-2 2H3.5M6.5 7.5l-3 3 3 3" />,
  cancel: <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" />,
};

export interface ShotButtonProps {
  label: string;
  keys: string;
  pressed?: boolean;
  disabled?: boolean;
  primary?: boolean;
  onClick(): void;
  children: ReactNode;
  className?: string;
  style?: CSSProperties;
}

/** One button: "{label} ({keys})" as its title, the label as its accessible name. */
export function ShotButton({ label, keys, pressed, disabled, primary, onClick, children, className = "shot-button", style }: ShotButtonProps) {
  return (
    <button
      type="button"
      className={className}
      title={`${label} (${keys})`}
      aria-label={label}
      aria-pressed={pressed === undefined ? undefined : pressed}
      data-primary={primary ? "" : undefined}
      disabled={disabled}
      style={style}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const command = (accelerator: string) => formatAccelerator(accelerator, onMac());

export function ShotTools({ sketch, busy }: { sketch: Sketch; busy: boolean }) {
  return (
    <>
      {TOOLS.map((tool) => (
        <ShotButton key={tool} label={t(TOOL_LABELS[tool])} keys={TOOL_KEYS[tool]} pressed={sketch.tool === tool} disabled={busy} onClick={() => sketch.setTool(tool)}>
          <Glyph>{GLYPHS[tool]}</Glyph>
        </ShotButton>
      ))}
      <span className="shot-separator" />
      <ShotButton label={t("ui.undo")} keys={command("mod+z")} disabled={busy || !sketch.canUndo} onClick={() => sketch.undo()}>
        <Glyph>{GLYPHS.undo}</Glyph>
      </ShotButton>
      <ShotButton label={t("ui.redo")} keys={command("mod+shift+z")} disabled={busy || !sketch.canRedo} onClick={() => sketch.redo()}>
        <Glyph>{GLYPHS.redo}</Glyph>
      </ShotButton>
    </>
  );
}

function Colours({ sketch }: { sketch: Sketch }) {
  return (
    <div className="shot-group" role="group" aria-label={t("ui.shotColour")}>
      {COLOURS.map((colour, i) => (
        <ShotButton
          key={colour}
          className="shot-swatch"
          label={t(COLOUR_LABELS[i]!)}
          keys={String(i + 1)}
          pressed={(sketch.editing?.colour ?? sketch.style.colour) === colour}
          onClick={() => sketch.setColour(colour)}
        >
          <span className="shot-chip" style={{ background: `var(--shot-${colour})` }} />
        </ShotButton>
      ))}
    </div>
  );
}

/** The second row: the mosaic's mode, or the text's size, or the line's weight, with the inks. */
export function ShotStyleRow({ sketch }: { sketch: Sketch }) {
  const { style, tool } = sketch;
  if (tool === "mosaic") {
    return (
      <div className="shot-group" role="group" aria-label={t("ui.shotMosaic")}>
        <ShotButton label={t("ui.shotRect")} keys="M" pressed={style.mosaic === "rect"} onClick={() => sketch.setMosaic("rect")}>
          <Glyph>{GLYPHS.mosaic}</Glyph>
        </ShotButton>
        <ShotButton label={t("ui.shotSmear")} keys="M" pressed={style.mosaic === "smear"} onClick={() => sketch.setMosaic("smear")}>
          <Glyph>
            <path d="M2.5 11c2-4 4-4 5.5-2s3.5 2 5.5-2" strokeWidth="3" />
          </Glyph>
        </ShotButton>
      </div>
    );
  }
  const textual = tool === "text";
  const size = sketch.editing?.size ?? style.size;
  return (
    <>
      {textual ? (
        <div className="shot-group" role="group" aria-label={t("ui.shotTextSize")}>
          {TEXT_SIZES.map((value, i) => (
            <ShotButton key={value} label={t(SIZE_LABELS[i]!)} keys="[ ]" pressed={size === value} onClick={() => sketch.setSize(value)}>
              <span className="shot-letter" style={{ fontSize: SIZE_LETTERS[i] }}>A</span>
            </ShotButton>
          ))}
        </div>
      ) : (
        <div className="shot-group" role="group" aria-label={t("ui.shotWeight")}>
          {WEIGHTS.map((value, i) => (
            <ShotButton key={value} label={t(WEIGHT_LABELS[i]!)} keys="[ ]" pressed={style.weight === value} onClick={() => sketch.setWeight(value)}>
              <span className="shot-dot" style={{ width: WEIGHT_DOTS[i], height: WEIGHT_DOTS[i] }} />
            </ShotButton>
          ))}
        </div>
      )}
      <span className="shot-separator" />
      <Colours sketch={sketch} />
    </>
  );
}

export interface ShotToolbarProps {
  /** Whether the capture has a document to insert into. */
  insert: boolean;
  busy: boolean;
  /** The toolbar's place on the overlay. */
  style: CSSProperties;
  side: Side;
  onOutput(kind: ShotOutput): void;
  onCancel(): void;
  tools: ReactNode;
  row: ReactNode | null;
  ref?: Ref<HTMLDivElement>;
}

export function ShotToolbar({ insert, busy, style, side, onOutput, onCancel, tools, row, ref }: ShotToolbarProps) {
  const bar = (
    <div key="bar" className="shot-bar">
      {tools}
      <span className="shot-separator" />
      <ShotButton label={t("ui.copy")} keys={insert ? command("mod+c") : `${command("mod+c")}, Enter`} disabled={busy} onClick={() => onOutput("clipboard")}>
        <Glyph>{GLYPHS.copy}</Glyph>
      </ShotButton>
      <ShotButton label={t("ui.save")} keys={command("mod+s")} disabled={busy} onClick={() => onOutput("file")}>
        <Glyph>{GLYPHS.save}</Glyph>
      </ShotButton>
      {insert && (
        <ShotButton label={t("ui.shotInsert")} keys="Enter" primary disabled={busy} onClick={() => onOutput("insert")}>
          <Glyph>{GLYPHS.insert}</Glyph>
          <span className="shot-button-text">{t("ui.shotInsert")}</span>
        </ShotButton>
      )}
      <ShotButton label={t("ui.cancel")} keys="Esc" onClick={onCancel}>
        <Glyph>{GLYPHS.cancel}</Glyph>
      </ShotButton>
    </div>
  );
  const second = row ? (
    <div key="row" className="shot-row" role="group">
      {row}
    </div>
  ) : null;
  return (
    <div
      ref={ref}
      className="shot-toolbar"
      role="toolbar"
      data-side={side}
      style={style}
      onPointerDown={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.preventDefault()}
      onDoubleClick={(event) => event.stopPropagation()}
    >
      {side === "above" ? [second, bar] : [bar, second]}
    </div>
  );
}
