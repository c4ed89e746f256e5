import { x } from "../x";
export const b = x;
