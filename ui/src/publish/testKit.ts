/**
 * The paste test kit: the engine writes the fixture, every destination's clipboard
 * output and a checklist into a dated folder; the page draws the fixture's code,
 * formulas and diagrams, as the dialog does for a document. The fixture is the one
 * built-in file the engine writes as matrix.md, so both read the same text.
 */
import { request } from "../services/bridge";
import matrix from "../../data/publish-test-kit/matrix.md?raw";
import { chooseFolder, sourceOf, type PublishLook } from "./publish";

/** The fixture's language: the checklist and the fixture are Traditional Chinese. */
export const TEST_KIT_LANGUAGE = "zh-TW";

export interface TestKit {
  folder: string;
  files: string[];
}

/** Asks for a folder and has the kit written there; nothing when no folder was picked. */
export async function writeTestKit(look: PublishLook, pick: () => Promise<string | null> = chooseFolder): Promise<TestKit | null> {
  const folder = await pick();
  if (!folder) return null;
  const source = await sourceOf(matrix, TEST_KIT_LANGUAGE, look);
  return request<TestKit>({ type: "publishTestKit", id: "", revision: 0, preset: "", ...source, folder });
}
