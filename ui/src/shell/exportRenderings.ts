/**
 * Hands the writing view's drawings to every export and print of the window:
 * code colours, formulas, diagrams and alert titles. Each is loaded the first
 * time an export asks for it, so the window's first bundle stays as it was.
 */
import { setExportRenderings } from "../services/conversion/exportOptions";

export function installExportRenderings(): void {
  setExportRenderings({
    highlight: async (markdown) => (await import("../editor/rich/code/export")).highlightForExport(markdown),
    math: async (markdown) => (await import("../editor/rich/math/engine")).mathForExport(markdown),
    diagrams: async (markdown, choices) => (await import("../editor/rich/diagrams/export")).diagramsForExport(markdown, choices),
    alerts: async () => (await import("../editor/rich/notes/alerts")).alertTitles(),
  });
}
