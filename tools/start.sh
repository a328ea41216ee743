#!/usr/bin/env bash
# Builds Scribwell (the program alone; the test command builds the tests) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build --target scribwell
exec build/scribwell "$@"
