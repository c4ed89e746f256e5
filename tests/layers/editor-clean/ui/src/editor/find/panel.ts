// A commented import of "../rich/controller" and one in a string are no imports.
const example = 'import "../rich/controller"';
import type { Host } from "../rich/host";
export const panel = (host: Host) => [host, example];
