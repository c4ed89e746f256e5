import { t } from "../i18n/translate";
import "./dialog.css";
