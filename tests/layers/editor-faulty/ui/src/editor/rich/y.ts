import { ALERTS } from "./notes";
export const y = ALERTS;
