#!/usr/bin/env bash
# Builds Scribwell (the program alone; the test command builds the tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program names its downloads and exports in Chinese, which needs a UTF-8 character set.
if [[ $(locale charmap 2>/dev/null) != UTF-8 ]]; then
  if [[ -n ${LC_ALL:-} ]]; then export LC_ALL=C.UTF-8; else export LC_CTYPE=C.UTF-8; fi
fi
tools/setup.sh
tools/build.sh build --target scribwell
exec build/scribwell "$@"
