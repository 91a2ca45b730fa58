#!/usr/bin/env bash
# Builds kt1dump and rewrites tests/golden/expected/ with what it writes now: every change of
# decoded output then shows as a diff under tests/golden/ in review.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --build build --target kt1dump >/dev/null
exec bash tests/golden/golden.sh update build/src/tools/kt1dump
