#!/usr/bin/env bash
# kt1 as the controller, its window shown (under Xvfb), on a pseudo-terminal of kt1sim with no
# controller of its own: "&Cmds" is pressed half a second after start and kt1 polls for
# SECONDS (default 20), at 200 ms and then at 40 ms. Prints the requests per second that left
# (kt1's own count and kt1sim's) and kt1's CPU while polling.
# Usage: bash bench/kt1_control.sh [SECONDS]   (KT1_BUILD names the build folder; default build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools=${KT1_BUILD:-build}/src/tools
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }

poll() {  # LABEL, then kt1's extra options
    local label=$1
    shift
    "$tools/kt1sim" --pty --no-controller --wait-client --seconds "$((seconds + 3))" \
        >"$work/sim.txt" 2>&1 &
    local sim=$!
    local pty=""
    for _ in $(seq 100); do
        pty=$(sed -n 's/.*pseudo-terminal \(\/dev\/[^ ]*\).*/\1/p' "$work/sim.txt")
        [ -n "$pty" ] && break
        sleep 0.1
    done
    xvfb-run -a "$tools/kt1" "$pty" --home "$work" --click cmds@0.5 "$@" \
        --quit-after "$(awk "BEGIN { print $seconds + 0.5 }")" --stats 2>/dev/null >"$work/kt1.txt"
    wait "$sim" || true
    local sent
    sent=$(sed -n 's/kt1: \([0-9]*\) frames sent from the host/\1/p' "$work/kt1.txt")
    echo "== $label: $sent requests in $seconds s = $(awk "BEGIN { printf \"%.2f\", $sent / $seconds }")/s =="
    grep -E '^kt1: [0-9.]+ s' "$work/kt1.txt"
    grep -E 'from the host' "$work/sim.txt"
}

poll "200 ms"
poll "40 ms" --click N200mSec1@0.6 --click N200mSec1@0.6
