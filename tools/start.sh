#!/usr/bin/env bash
# Builds Scribwell and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
exec build/scribwell "$@"
