import { request } from "../services/bridge";
const bundled = import.meta.glob(["./locales/*.json", "!./locales/en.json"]);
