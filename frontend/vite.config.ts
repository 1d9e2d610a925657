import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build is embedded into the desktop program and served from its own origin, so it must be exactly
// index.html, one script and one style sheet: no split chunks, no separate font or image files.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 100_000_000,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    exclude: ["**/node_modules/**", "src/**/*.live.test.ts"],
  },
});
