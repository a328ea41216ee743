#!/usr/bin/env bash
# Runs the real-window tests against the built program under Xvfb with openbox.
# Usage: tests/window/run.sh <path-to-scribwell-test> [test files...]
# scribwell-test is the program as WebDriver may drive it (CMake option
# SW_TEST_VARIANT); the shipped scribwell beside it is tested for ignoring that.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:?usage: run.sh <path-to-scribwell-test> [test files...]}")
shift
tests=("$@")
((${#tests[@]})) || tests=("$here"/*.test.mjs)
export SW_BIN=$bin
export SW_RELEASE_BIN=${SW_RELEASE_BIN:-$(dirname "$bin")/scribwell}
export SW_ARTIFACTS=${SW_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$SW_ARTIFACTS"

work=$(mktemp -d)
pids=()
suite=""
cleanup() {
  # The suite runs in a session of its own: whatever it started and left goes with it.
  [[ -n $suite ]] && kill -TERM -- "-$suite" 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

source "$here/desktop.sh"
start_desktop "$work"

# A private session bus, so that nothing the programs start through it (an
# accessibility bus, portals) outlives the run.
export NO_AT_BRIDGE=1
setsid dbus-run-session -- timeout 420 node --test --test-concurrency=1 --test-reporter=spec "${tests[@]}" \
  2> >(grep --line-buffered -vE '^dbus-daemon\[|^SpiRegistry daemon' >&2) &
suite=$!
status=0
wait "$suite" || status=$?
exit "$status"
