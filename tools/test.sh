#!/usr/bin/env bash
# Builds everything and runs every test layer: type check and lint, set-up and
# the build's own tools, shell units (also under the sanitizers, with leak
# checking), front-end units, pages in Chromium, and the real program under Xvfb.
# Needs a git checkout: the layout check and the set-up tests list the project's
# files with git.
set -euo pipefail
cd "$(dirname "$0")/.."
# Chromium and the program name downloads in the locale's character set: without
# a UTF-8 one, "周报_….doc" becomes "download".
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  if [[ -n ${LC_ALL:-} ]]; then export LC_ALL=C.UTF-8; else export LC_CTYPE=C.UTF-8; fi
fi
tools/setup.sh
source tools/node-env.sh

export SW_ARTIFACTS=${SW_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$SW_ARTIFACTS"
bin=node_modules/.bin
failed=()
step() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  # A tool the layer calls and this machine lacks is named, with its package, before the layer runs.
  if node tools/called-tools.mjs --layer "$name" -- "$@" && "$@"; then
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}

step "front-end types" "$bin/tsc" -p tsconfig.json --noEmit
step "layout" tools/format.sh --check
step "lint" "$bin/eslint" --max-warnings 0 web src/framework/page tests tools bench vite.config.ts eslint.config.js
for t in tests/setup/*.test.sh; do
  step "set-up: $(basename "$t" .test.sh)" "$t"
done
step "build" tools/build.sh build -DSW_TEST_VARIANT=ON
step "clang-tidy" tools/tidy.sh build
step "build (sanitizers)" tools/build.sh build-asan -DSW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
step "shell units" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120
step "shell units (sanitizers)" env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 240
# A time limit only catches a hang: on a busy machine a rendering test takes more than the default 5 s.
step "front-end units (Asia/Shanghai)" env TZ=Asia/Shanghai "$bin/vitest" run --testTimeout=30000
step "front-end units (America/Los_Angeles)" env TZ=America/Los_Angeles "$bin/vitest" run --silent --testTimeout=30000
step "pages" node tests/pages/run.mjs
step "program under Xvfb" tests/window/run.sh build/scribwell-test

echo "test command: ${SECONDS} s"
if ((${#failed[@]})); then
  echo "failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "all test layers passed"
