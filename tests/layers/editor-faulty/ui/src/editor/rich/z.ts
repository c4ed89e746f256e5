import { a } from "./tools/a"; // Runs back up: no, it does not.
export const z = a;
