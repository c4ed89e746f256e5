import { sourcePort } from "../editor/sourcePort";
