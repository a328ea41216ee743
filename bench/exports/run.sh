#!/usr/bin/env bash
# The exports in the real program (WebKitGTK under Xvfb) at 4,000 entries and a
# Gantt plan of 1,000 tasks: each export's time, its ratio to the .doc, the
# page's longest stall, bytes per page, each beside its goal (run.mjs).
# Usage: bench/exports/run.sh [path-to-scribwell-test]
# SW_BENCH_EXPORTS=png runs only the quarter's PNG, with the shell's split of its time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/lib/desktop.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
need_built bench/exports "tools/build.sh build -DSW_TEST_VARIANT=ON" "$bin"
export SW_BIN=$bin

bench_work
start_desktop "$work"
bench_node "$here/run.mjs"
