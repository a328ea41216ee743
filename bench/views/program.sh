#!/usr/bin/env bash
# The entry views in the real program (WebKitGTK under Xvfb) at 1,000, 4,000
# and 20,000 entries, each figure beside its goal (bench/views/program.mjs).
# Usage: bench/views/program.sh [path-to-scribwell-test] [--rounds N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/node-env.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
shift || true
if [ ! -x "$bin" ]; then
  echo "bench/views/program: $bin is not built (tools/build.sh build -DSW_TEST_VARIANT=ON)" >&2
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
dbus-run-session -- node "$here/program.mjs" "$@" 2>"$work/stderr.log" | grep --line-buffered -v '^SpiRegistry daemon' ||
  { status=$?; cat "$work/stderr.log" >&2; exit $status; }
