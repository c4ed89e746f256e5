import type { EditorPort } from "../session/editorPort";
import { Dialog } from "../components/Dialog";
