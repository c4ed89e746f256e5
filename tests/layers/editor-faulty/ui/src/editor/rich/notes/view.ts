import { y } from "../y";
export const view = y;
