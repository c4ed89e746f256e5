import { createSourceView } from "../editor/sourceView";
