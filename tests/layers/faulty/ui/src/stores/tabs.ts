import { request } from "../services/bridge";
export { savePathFor } from "../files/savePath";
