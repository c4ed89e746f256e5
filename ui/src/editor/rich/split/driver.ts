/**
 * Which pane the writer is scrolling. A scrolling gesture in a pane makes it
 * the driver until `HOLD` after; a press on the pane's scroll bar holds it
 * until the pointer comes up, and for `HOLD` after. A scroll counts as the
 * writer's only while its pane drives, and each such scroll extends the
 * time; the scrolls the follower makes of the other pane never count, which
 * keeps the panes from chasing each other.
 */

export type Side = "source" | "writing";

/** After the last scroll the writer gave a pane, it still counts as theirs this long. */
export const HOLD = 200;

export class Driver {
  private driving: Side | null = null;
  private held = false;
  private until = 0;

  constructor(private readonly now: () => number = () => Date.now()) {}

  /** The pane driving now, or none. */
  get side(): Side | null {
    if (this.driving === null) return null;
    return this.held || this.now() <= this.until ? this.driving : null;
  }

  /** A scrolling gesture in `side`; `held` for a press that lasts until the pointer comes up (the scroll bar). */
  hand(side: Side, held = false): void {
    this.driving = side;
    this.held = held;
    this.until = this.now() + HOLD;
  }

  /** The pointer came up: a held pane drives `HOLD` longer. */
  release(): void {
    if (!this.held) return;
    this.held = false;
    this.until = this.now() + HOLD;
  }

  /** A scroll of `side`: whether it is the writer's (the pane drives), which extends the time. */
  scrolled(side: Side): boolean {
    if (this.side !== side) return false;
    this.until = this.now() + HOLD;
    return true;
  }
}
