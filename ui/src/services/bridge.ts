// Stand-in for the bridge of branch `shell`, which owns this file: only the
// exports the frame calls, so the page builds until that branch is merged.
export type PlatformName = "mac" | "windows" | "other";
export function platformName(): PlatformName {
  const p = typeof navigator === "undefined" ? "" : navigator.platform;
  return /mac/i.test(p) ? "mac" : /win/i.test(p) ? "windows" : "other";
}
export const onMac = () => platformName() === "mac";
export const onWindows = () => platformName() === "windows";
export const revealLabel = () => (onMac() ? "ui.revealFinder" : onWindows() ? "ui.revealExplorer" : "ui.revealFolder");
export function windowLabel(): string {
  return new URLSearchParams(location.search).get("window") ?? "main";
}
export async function invoke<T = unknown>(command: string, _args?: Record<string, unknown>): Promise<T> {
  throw new Error(`The desktop shell is not available for ${command}`);
}
export function request<T = unknown>(req: { type: string; [key: string]: unknown }): Promise<T> {
  return invoke<T>("request", { request: req });
}
export async function listen<T = unknown>(_event: string, _handler: (payload: T) => void): Promise<() => void> {
  return () => {};
}
export async function emit(_event: string, _payload?: unknown): Promise<void> {}
export async function choosePath(_options: { directory: boolean; save?: boolean; suggested?: string; kind?: "markdown" | "text" }): Promise<string | null> {
  return null;
}
export async function writeClipboardText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}
export const inDesktopShell = () => false;
