#!/usr/bin/env bash
# Start-up benchmark: the program's time to its first painted page and its
# memory, beside WebKitGTK's MiniBrowser opening the same built page.
# Usage: bench/startup/run.sh [path-to-scribwell] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(realpath "${1:-$root/build/scribwell}")
export SW_BENCH_BIN=$bin
export SW_BENCH_DIST=${SW_BENCH_DIST:-$(dirname "$bin")/dist}
export SW_BENCH_RUNS=${2:-${SW_BENCH_RUNS:-7}}

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

source "$root/tests/window/desktop.sh"
start_desktop "$work"

export NO_AT_BRIDGE=1
# The session bus and the services it starts talk a lot on stderr; keep that aside.
dbus-run-session -- node "$here/bench.mjs" 2>"$work/stderr.log" || { status=$?; cat "$work/stderr.log" >&2; exit $status; }
