/**
 * A menu's rows.
 */
import {
  type MenuItem,
} from "../components/ContextMenu";
