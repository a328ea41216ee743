#!/usr/bin/env bash
# The entry views in the real program (WebKitGTK under Xvfb) at 1,000, 4,000
# and 20,000 entries, each figure beside its goal (bench/views/program.mjs).
# Usage: bench/views/program.sh [path-to-scribwell-test] [--rounds N]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/lib/desktop.sh"
bin=$(realpath "${1:-$root/build/scribwell-test}")
shift || true
need_built bench/views/program "tools/build.sh build -DSW_TEST_VARIANT=ON" "$bin"
export SW_BIN=$bin

bench_work
start_desktop "$work"
bench_node "$here/program.mjs" "$@"
