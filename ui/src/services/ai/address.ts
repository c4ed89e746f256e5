/**
 * Whether a custom service's address would carry the API key in the clear:
 * plain http to a host that is not this computer. The loopback rule is the
 * engine's: "localhost", 127.0.0.0/8 and ::1 (an IPv4-mapped address is not
 * loopback, as the engine would send it through a proxy too).
 */

/** Whether a URL's host is this computer. */
export function isLoopbackUrl(url: URL): boolean {
  const host = url.hostname.toLowerCase();
  if (host === "localhost") return true;
  if (host === "[::1]" || host === "::1") return true;
  // The URL parser writes IPv4 hosts in dotted decimal, however they were typed.
  const parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  return !!parts && parts.slice(1).every((part) => Number(part) <= 255) && parts[1] === "127";
}

/** True for an address whose scheme is http on a host other than this computer; false for anything that does not parse. */
export function sendsKeyInClear(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return false;
  }
  return url.protocol === "http:" && url.hostname !== "" && !isLoopbackUrl(url);
}
