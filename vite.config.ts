import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const webRoot = resolve(import.meta.dirname, "web");
const policy = readFileSync(resolve(webRoot, "csp-policy.txt"), "utf8").trim();

// Outside the desktop shell the content card asks a development copy of the
// content service on this machine (port 3000; SW_DEV_CONTENT_PORT picks another).
const devContentPort = Number(process.env.SW_DEV_CONTENT_PORT || "3000");
if (!Number.isInteger(devContentPort) || devContentPort < 1 || devContentPort > 65535) {
  throw new Error(`SW_DEV_CONTENT_PORT is no port: ${process.env.SW_DEV_CONTENT_PORT}`);
}
const devContentOrigin = `http://127.0.0.1:${devContentPort}`;

// The development server's pages may also reach that service; built pages may not.
const devPolicy = policy.replace(/(connect-src [^;]*)/, `$1 ${devContentOrigin}`);

// The page shell carries the same policy text as the shell's page protocol header.
function policyMeta(): Plugin {
  return {
    name: "sw-policy-meta",
    transformIndexHtml: (html, ctx) => html.replaceAll("%SW_CSP%", ctx.server ? devPolicy : policy),
  };
}

// Unit tests of logic run without a DOM; components (*.test.tsx) and these, which
// reach the page's storage, window or document, run in jsdom.
const DOM_TESTS = [
  "src/framework/page/interface.test.ts",
  "web/frame/syncWiring.test.ts",
  "web/shared/lib/export/saveFile.test.ts",
  "web/shared/lib/export/wordDocument.test.ts",
  "web/shared/lib/markdown.test.ts",
  "web/shared/lib/shortcuts.test.ts",
  "web/shared/lib/themes.test.ts",
  "web/store/appStore.test.ts",
  "web/store/bridge.test.ts",
  "web/store/migrations.test.ts",
  "web/store/recordStorage.test.ts",
  "web/store/stats.test.ts",
  "web/store/storage.test.ts",
  "web/store/storageState.test.ts",
  "web/store/storageUsage.test.ts",
  "web/store/storedLists.test.ts",
  "web/store/syncBooks.test.ts",
  "web/views/ai-report/exportHtml.test.ts",
  "web/views/gantt/records.test.ts",
  "web/views/gantt/sample.test.ts",
  "web/views/report/buildReport.test.ts",
  "web/views/settings/keybindings.test.ts",
  "web/views/sync/admit.test.ts",
  "web/views/sync/syncClient.test.ts",
  "web/views/updates/contentUpdate.test.ts",
  "web/views/updates/updateStatus.test.ts",
];

const pages = ["index.html", "floating-btn.html", "promo-generator.html"].map((p) => resolve(webRoot, p));

export default defineConfig({
  root: webRoot,
  base: "/",
  publicDir: resolve(webRoot, "public"),
  plugins: [react(), tailwindcss(), policyMeta()],
  define: { __SW_DEV_CONTENT_ORIGIN__: JSON.stringify(devContentOrigin) },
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
    // Each worker is a process with its own module graph (and, for components, its
    // own DOM), fed by this one: past four, or past the cores there are, they only
    // slow each other down (and on a busy machine miss the pool's start-up limit).
    maxWorkers: Math.min(4, availableParallelism()),
    projects: [
      {
        extends: true,
        test: {
          name: "logic",
          include: ["web/**/*.test.ts", "src/framework/page/*.test.ts"],
          exclude: DOM_TESTS,
          environment: "node",
        },
      },
      {
        extends: true,
        test: {
          name: "dom",
          include: ["web/**/*.test.tsx", ...DOM_TESTS],
          environment: "jsdom",
          setupFiles: [resolve(webRoot, "test-setup.ts")],
        },
      },
    ],
  },
});
