#!/usr/bin/env bash
# Builds everything and runs every test layer: type check and lint, set-up
# without a usable Node.js, shell units (also under the sanitizers, with leak
# checking), front-end units, pages in Chromium, and the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
source tools/node-env.sh

export SW_ARTIFACTS=${SW_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$SW_ARTIFACTS"
failed=()
step() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

step "front-end types" npx tsc -p tsconfig.json --noEmit
step "layout" tools/format.sh --check
step "lint" npx eslint --max-warnings 0 web src/framework/page tests tools bench vite.config.ts eslint.config.js
step "set-up without a usable Node.js" tests/setup/node.sh
step "build" tools/build.sh build -DSW_TEST_VARIANT=ON
step "build (sanitizers)" tools/build.sh build-asan -DSW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
step "shell units" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120
step "shell units (sanitizers)" env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 240
# A time limit only catches a hang: on a busy machine a rendering test takes more than the default 5 s.
step "front-end units (Asia/Shanghai)" env TZ=Asia/Shanghai npx vitest run --testTimeout=30000
step "front-end units (America/Los_Angeles)" env TZ=America/Los_Angeles npx vitest run --silent --testTimeout=30000
step "pages" node tests/pages/run.mjs
step "program under Xvfb" tests/window/run.sh build/scribwell-test

if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all test layers passed"
