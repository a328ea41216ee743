// Builds the front end with the project's own vite, never one that npx would
// fetch: without it the caller stops at once and says why.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";

const ROOT = resolve(import.meta.dirname, "..");
const VITE = join(ROOT, "node_modules/.bin/vite");

// Builds into `dist`; exits the process when the build fails.
export function buildWeb(dist) {
  if (!existsSync(VITE)) {
    console.error(`${VITE} is missing: run tools/setup.sh to install the front-end packages`);
    process.exit(1);
  }
  const r = spawnSync(process.execPath, [VITE, "build"], {
    cwd: ROOT,
    stdio: "inherit",
    env: { ...process.env, SW_DIST_DIR: resolve(dist) },
  });
  if (r.status !== 0) process.exit(r.status ?? 1);
}

// Builds into `dist` unless a build is already there.
export function ensureWeb(dist) {
  if (!existsSync(join(dist, "index.html"))) buildWeb(dist);
}
