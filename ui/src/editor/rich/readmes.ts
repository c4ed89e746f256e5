/** For tests: the real READMEs of the documents set (scripts/documents.txt, unpacked by scripts/setup). */
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const DOCUMENTS = join(__dirname, "../../../../build/documents/usr/share/doc");

/** Each package's name and README text, in name order; none when the set is not unpacked. */
export function readmes(): [string, string][] {
  if (!existsSync(DOCUMENTS)) return [];
  return readdirSync(DOCUMENTS).sort().flatMap((pkg): [string, string][] => {
    const path = join(DOCUMENTS, pkg, "README.md");
    return existsSync(path) ? [[pkg, readFileSync(path, "utf8")]] : [];
  });
}
