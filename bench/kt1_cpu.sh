#!/usr/bin/env bash
# kt1's cost with its window shown (under Xvfb), fed by kt1sim over loopback TCP:
#   1. CPU time while kt1sim drives the link at line rate for SECONDS (default 60);
#   2. frames per second kt1 digests from kt1sim --fast, and how often its tables repaint.
# Usage: bash bench/kt1_cpu.sh [SECONDS]   (KT1_BUILD names the build folder; default build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools=${KT1_BUILD:-build}/src/tools
seconds=${1:-60}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }

# Runs kt1sim with the given options and kt1 on it for the given time; prints both summaries.
run() {
    local kt1_seconds=$1
    shift
    local sim_out="$home/sim.txt"
    "$tools/kt1sim" --tcp 127.0.0.1:0 --wait-client "$@" >"$sim_out" 2>&1 &
    local sim=$!
    local port=""
    for _ in $(seq 50); do
        port=$(sed -n 's/.*listening on TCP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$sim_out")
        [ -n "$port" ] && break
        sleep 0.1
    done
    xvfb-run -a "$tools/kt1" --home "$home" --tcp "127.0.0.1:$port" --quit-after "$kt1_seconds" \
        --stats 2>/dev/null
    wait "$sim" || true
    grep -E 'crossed the link' "$sim_out"
}

echo "== line rate for $seconds s (position and status polled 200 and 100 times a second) =="
run "$((seconds + 1))" --seconds "$seconds" --position-rate 200 --status-rate 100
echo "== idle window for 10 s (no traffic) =="
run 10 --seconds 0.1 --no-controller
echo "== kt1sim --fast for 10 s =="
run 12 --seconds 10 --fast
