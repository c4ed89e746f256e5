import { openTabs } from "../stores/tabs";
