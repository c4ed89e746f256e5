/**
 * What the engine's `ready` reply tells the page about this run, kept for the parts
 * of the page that ask later without a request of their own.
 */

let telemetryEndpoint = false;

/** Keeps the facts of the `ready` reply; a reply without them leaves the defaults. */
export function noteReady(reply: unknown): void {
  if (typeof reply !== "object" || reply === null) return;
  const value = (reply as { telemetryEndpoint?: unknown }).telemetryEndpoint;
  if (typeof value === "boolean") telemetryEndpoint = value;
}

/** Whether this run has a statistics server to send to; false until `ready` said so. */
export function hasTelemetryEndpoint(): boolean {
  return telemetryEndpoint;
}
