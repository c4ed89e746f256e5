import type { Host } from "./host";
import { lift } from "./tools/lift";
import "./writing.css";

export class Controller implements Host {
  notify(): void {
    lift();
  }
}
