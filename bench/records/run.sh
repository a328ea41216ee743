#!/usr/bin/env bash
# The shell's records at a heavy user's sizes, on the real program under Xvfb
# (bench.mjs says what is timed and against which goals).
# Usage: bench/records/run.sh [path-to-scribwell-test]
# The test build is needed: the bench drives its pages through WebDriver.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/lib/desktop.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
need_built bench/records "tools/build.sh build -DSW_TEST_VARIANT=ON builds it" "$bin"
export SW_BIN=$bin

bench_work
start_desktop "$work"
bench_node "$here/bench.mjs"
