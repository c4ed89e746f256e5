import {
  DocumentSession,
} from "../session/documentSession";
