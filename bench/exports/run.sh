#!/usr/bin/env bash
# The exports in the real program (WebKitGTK under Xvfb) at 4,000 entries and a
# Gantt plan of 1,000 tasks: each export's time, its ratio to the .doc, the
# page's longest stall, bytes per page, each beside its goal (run.mjs).
# Usage: bench/exports/run.sh [path-to-scribwell-test]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/node-env.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
if [ ! -x "$bin" ]; then
  echo "bench/exports: $bin is not built (tools/build.sh build -DSW_TEST_VARIANT=ON)" >&2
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
dbus-run-session -- node "$here/run.mjs" 2>"$work/stderr.log" | grep --line-buffered -v '^SpiRegistry daemon' ||
  { status=$?; cat "$work/stderr.log" >&2; exit $status; }
