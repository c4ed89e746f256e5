import { rows } from "../tree/rows";
