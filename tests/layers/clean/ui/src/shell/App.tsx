import { Outline } from "../tree/Outline";
export * from "../stores/tabs";
const Dialog = () => import("../components/Dialog");
