import { w } from "../w";
export const back = w;
