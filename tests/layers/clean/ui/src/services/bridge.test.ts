// A test may put any layers together.
import { App } from "../shell/App";
