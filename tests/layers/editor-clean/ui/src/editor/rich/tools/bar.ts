// Runs back up: the bar is drawn over the controller it belongs to.
import type { Controller } from "../controller";

export const bar = (controller: Controller) => controller;
