import { readFileSync, existsSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const webRoot = resolve(import.meta.dirname, "web");
const policy = readFileSync(resolve(webRoot, "csp-policy.txt"), "utf8").trim();

// The page shell carries the same policy text as the shell's page protocol header.
function policyMeta(): Plugin {
  return {
    name: "sw-policy-meta",
    transformIndexHtml: (html) => html.replaceAll("%SW_CSP%", policy),
  };
}

const pages = ["index.html", "floating-btn.html", "promo-generator.html"]
  .map((p) => resolve(webRoot, p))
  .filter((p) => existsSync(p));

export default defineConfig({
  root: webRoot,
  base: "/",
  publicDir: resolve(webRoot, "public"),
  plugins: [react(), tailwindcss(), policyMeta()],
  server: { port: 5299, strictPort: true },
  build: {
    outDir: process.env.SW_DIST_DIR ?? resolve(import.meta.dirname, "dist"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages },
  },
  test: {
    root: import.meta.dirname,
    include: ["web/**/*.test.{ts,tsx}"],
    environment: "jsdom",
    setupFiles: [resolve(webRoot, "test-setup.ts")],
  },
});
