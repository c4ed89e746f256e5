/**
 * Runs `then` once the next frame is painted: a task posted from a frame
 * callback runs after that frame's rendering. The function returned cancels
 * it, whichever step it is waiting on.
 */
export function afterPaint(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(then, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}
