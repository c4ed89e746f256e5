import { currentLanguage } from "../i18n/catalog";
import * as store from "../stores/workspace";
import { loadSample } from "./samples";

/**
 * Opens the sample in the interface language as a new untitled document: its tab
 * shows the writing view whatever view was chosen last (the choice itself is left
 * alone) and is named by the sample's title while the document has no file.
 * Answers the tab's key.
 */
export async function openSample(): Promise<string> {
  const { text, title } = await loadSample(currentLanguage());
  const key = await store.createDocument(text);
  const session = store.findSession(key);
  if (session) {
    session.sample = true;
    session.sampleTitle = title || null;
    store.updateSession(key, { mode: "writing" });
  }
  return key;
}
