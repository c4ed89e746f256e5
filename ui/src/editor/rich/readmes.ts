/** For tests: the real READMEs and Markdown files of the documents set (scripts/documents.txt, unpacked by scripts/setup). */
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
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

/** Every Markdown file of the set, with its path under the set and its text, in path order; none when the set is not unpacked. */
export function markdownDocuments(): [string, string][] {
  const found: [string, string][] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      // The packages' documentation holds links to files of other packages, which are not there.
      if (!existsSync(path)) continue;
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.md$/i.test(name)) found.push([path.slice(DOCUMENTS.length + 1), readFileSync(path, "utf8")]);
    }
  };
  if (existsSync(DOCUMENTS)) walk(DOCUMENTS);
  return found;
}
