import { bar } from "./tools/bar";
import { Controller } from "./controller";
bar(new Controller());
