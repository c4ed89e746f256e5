import { a } from "./tools/a";
export const x = a;
