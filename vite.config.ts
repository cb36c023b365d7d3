/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  // One script and one style sheet: the page has no lazy chunks to preload.
  build: { outDir: "dist", emptyOutDir: true, modulePreload: { polyfill: false } },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}", "host/page/lib/**/*.test.ts"],
  },
});
