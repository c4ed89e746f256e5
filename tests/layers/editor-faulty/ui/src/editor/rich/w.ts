// Runs back up: only one of the two imports says so.
import { view } from "./notes/view";
import { ALERTS } from "./notes";
export const w = [view, ALERTS];
