#!/usr/bin/env bash
# The shell's records at a heavy user's sizes, on the real program under Xvfb
# (bench.mjs says what is timed and against which goals).
# Usage: bench/records/run.sh [path-to-scribwell-test]
# The test build is needed: the bench drives its pages through WebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/node-env.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
if [ ! -x "$bin" ]; then
  echo "bench/records: $bin is not built (tools/build.sh build -DSW_TEST_VARIANT=ON builds it)" >&2
  exit 2
fi
export SW_BIN=$bin

source "$root/tests/window/desktop.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  stop_desktop
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export SW_ARTIFACTS=${SW_ARTIFACTS:-$work}
start_desktop "$work"

export NO_AT_BRIDGE=1
dbus-run-session -- node "$here/bench.mjs" 2>"$work/stderr.log" | grep --line-buffered -v '^SpiRegistry daemon' ||
  { status=$?; cat "$work/stderr.log" >&2; exit $status; }
