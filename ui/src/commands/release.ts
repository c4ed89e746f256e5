/**
 * Presses a view hands to the window's commands. A view cancels such a press
 * so its own keymap does not answer it; the window's key handler still takes
 * it, though it otherwise leaves cancelled presses alone.
 */
const released = new WeakSet<Event>();

/** Cancels the press for the view and leaves it to the window's commands. */
export function releaseToCommands(event: KeyboardEvent): void {
  released.add(event);
  event.preventDefault();
}

/** Whether a view released this press to the commands. */
export function releasedToCommands(event: Event): boolean {
  return released.has(event);
}
