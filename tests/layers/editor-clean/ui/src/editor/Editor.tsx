import { panel } from "./find/panel";
import { Controller } from "./rich/controller";
export const editor = () => panel(new Controller());
