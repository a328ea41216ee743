#!/usr/bin/env bash
# Start-up benchmark: the program against WebKitGTK's MiniBrowser on the same
# built page, both showing the main layout with the seed data in maximised
# windows of one size, and the program with the most entries its storage holds
# against the program with the seed data (bench.mjs says how it compares).
# Usage: bench/startup/run.sh [path-to-scribwell] [runs]
# The build given (by default the shipped build/scribwell) is the one timed; it
# needs no driving. The program's profiles are prepared through WebDriver,
# which only the test build takes (SW_BENCH_DRIVER_BIN, by default
# build/scribwell-test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/bench/lib/desktop.sh"
bin=$(realpath "${1:-$root/build/scribwell}")
driver_bin=${SW_BENCH_DRIVER_BIN:-$root/build/scribwell-test}
need_built bench/startup "tools/build.sh build -DSW_TEST_VARIANT=ON builds both" "$bin" "$driver_bin"
export SW_BENCH_BIN=$bin
export SW_BIN=$(realpath "$driver_bin")
export SW_BENCH_DIST=${SW_BENCH_DIST:-$(dirname "$bin")/dist}
export SW_BENCH_RUNS=${2:-${SW_BENCH_RUNS:-7}}

bench_work
# The window manager maximises MiniBrowser's window as the program maximises its own.
mkdir -p "$work/config/openbox"
sed 's|<applications>|&<application class="MiniBrowser"><maximized>yes</maximized></application>|' \
  /etc/xdg/openbox/rc.xml >"$work/config/openbox/rc.xml"
XDG_CONFIG_HOME="$work/config" start_desktop "$work"
bench_node "$here/bench.mjs"
