import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The engine embeds ui/dist into its binary and serves it from its own scheme,
// so every asset must be addressed relative to the page.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    passWithNoTests: false,
  },
});
