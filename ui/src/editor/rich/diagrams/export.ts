/**
 * Diagrams for exports, which receive the pictures from the front end and
 * need not draw them: every distinct diagram source of a document, drawn in
 * the window's look or the page's, as SVG or, for Word, as PNG.
 */
import { scanFences } from "../code/export";
import { isDiagram, loadDiagrams, pageLook, renderDiagram, windowLook } from "./diagrams";
import { rasterize } from "./pictures";

/** One diagram as an export receives it. */
export interface ExportedDiagram {
  source: string;
  svg?: string;
  png?: string;
}

/**
 * The distinct, non-blank diagram sources of the Markdown, drawn; nothing for
 * a document without one (Mermaid is never loaded then). A diagram that
 * cannot be drawn, or whose PNG cannot be made, is left out and stays code.
 */
export async function diagramsForExport(markdown: string, options: { word?: boolean; themed?: boolean } = {}): Promise<ExportedDiagram[]> {
  const sources = [...new Set(scanFences(markdown).filter((f) => isDiagram(f.language) && f.code.trim() !== "").map((f) => f.code))];
  if (sources.length === 0) return [];
  const mermaid = await loadDiagrams();
  const look = options.themed ? windowLook() : pageLook();
  const out: ExportedDiagram[] = [];
  for (const source of sources) {
    try {
      const svg = await renderDiagram(mermaid, source, look);
      out.push(options.word ? { source, png: await rasterize(svg) } : { source, svg });
    } catch {
      // Stays its code.
    }
  }
  return out;
}
