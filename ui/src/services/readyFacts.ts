/**
 * What the engine's `ready` reply tells the page about this run, kept for the parts
 * of the page that ask later without a request of their own.
 */

let telemetryEndpoint = false;
let setAside: string | null = null;

/** Keeps the facts of the `ready` reply; a reply without them leaves the defaults. */
export function noteReady(reply: unknown): void {
  if (typeof reply !== "object" || reply === null) return;
  const value = (reply as { telemetryEndpoint?: unknown }).telemetryEndpoint;
  if (typeof value === "boolean") telemetryEndpoint = value;
  const aside = (reply as { databaseSetAside?: unknown }).databaseSetAside;
  if (typeof aside === "string") setAside = aside;
}

/**
 * Where the engine put a damaged database when this run began, having started a new
 * one; null when the database opened as it was. Only the first window hears it.
 */
export function databaseSetAside(): string | null {
  return setAside;
}

/** Whether this run has a statistics server to send to; false until `ready` said so. */
export function hasTelemetryEndpoint(): boolean {
  return telemetryEndpoint;
}
