import { t } from "../i18n/translate";
import type { EditorPort } from "./editorPort";
