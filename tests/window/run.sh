#!/usr/bin/env bash
# Runs the real-window tests against the built program under Xvfb with openbox.
set -euo pipefail
echo "no real-window tests yet"
