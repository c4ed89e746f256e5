import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

const fencedMarkdown = fileURLToPath(new URL("./src/editor/fencedMarkdown.ts", import.meta.url));

// The engine embeds ui/dist into its binary and serves it from its own scheme,
// so every asset must be addressed relative to the page.
export default defineConfig({
  base: "./",
  plugins: [
    react(),
    {
      // The code-language catalogue's Markdown is the source view's own (see the module).
      name: "fenced-markdown",
      enforce: "pre",
      resolveId(source, importer) {
        if (source === "@codemirror/lang-markdown" && importer?.includes("/node_modules/@codemirror/language-data/"))
          return fencedMarkdown;
        return null;
      },
    },
  ],
  resolve: {
    alias: [
      // The Markdown reader's decoder of named character references: the browser build's own
      // asks the DOM, which the reading workers do not have. The table decoder is used on the
      // page and in the workers alike (and in tests), so a piece decodes the same wherever it is read.
      {
        find: /^decode-named-character-reference$/,
        replacement: fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url)),
      },
    ],
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The page runs only in the program's WebKitGTK, whose style sheets the minifier may
    // leave as written: lowered for the older engines an ECMAScript year stands for, :dir()
    // became a list of right-to-left languages, so a list item or a quotation took its
    // direction from the document's language instead of its own first paragraph's text.
    cssTarget: "safari16.4",
    sourcemap: false,
    // What the bundle carries of other packages, with each one's licence text: the
    // release package's copyright file is written from it.
    license: { fileName: ".vite/licenses.json" },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    passWithNoTests: false,
    // The hyphenation pattern sets are made in the build tree, never kept in the repository.
    globalSetup: ["scripts/pattern-sets.mjs"],
    // The page reports selection changes after the script that made them, as a browser does.
    setupFiles: ["test/setup.ts"],
    // What a test prints goes straight to the terminal: a line still passing through
    // the worker's channel as the worker closed was counted as an error of the run.
    disableConsoleIntercept: true,
    // A guard against a hang, not a measure of speed: the writing view's tests read
    // documents of a megabyte and real files, which take seconds on a small machine.
    testTimeout: 60_000,
    // KaTeX's stylesheet is read as text for exports; other stylesheets stay empty in tests.
    css: { include: [/katex\.min\.css/, /themes\/tokens\.css/] },
  },
});
