import { App } from "../shell/App";
