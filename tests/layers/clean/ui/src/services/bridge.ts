// import { App } from "../shell/App"; stays a comment.
export const request = (kind: string) => kind;
export const example = "import { App } from '../shell/App'";
