#!/usr/bin/env bash
# Installs what is missing, builds, and runs the desktop analyser on the simulator: kt1sim
# serves a simulated link (a controller driving a machine) on a free loopback port and on a
# pseudo-terminal, and kt1 shows it live with the pseudo-terminal as its serial port, so that
# "&Cmds" polls and drives the simulated machine too; closing the window ends both. Without a
# display, kt1dump decodes the simulator live for a few seconds instead.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

sim_out=$(mktemp)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -f "$sim_out"
}
trap cleanup EXIT

./build/src/tools/kt1sim --tcp 127.0.0.1:0 --pty --wait-client >"$sim_out" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 50); do
    port=$(sed -n 's/.*listening on TCP 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$sim_out")
    pty=$(sed -n 's/.*pseudo-terminal \(\/dev\/[^ ]*\).*/\1/p' "$sim_out")
    [ -n "$port" ] && [ -n "$pty" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "kt1sim did not start:"; cat "$sim_out"; exit 1
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "kt1 on the simulator's pseudo-terminal $pty (close the window to end both)"
    ./build/src/tools/kt1 "$pty"
else
    echo "No display here (DISPLAY is not set), so kt1 cannot show its window."
    echo "Decoding the simulator at 127.0.0.1:$port live with kt1dump for 5 seconds instead:"
    ./build/src/tools/kt1dump --tcp "127.0.0.1:$port" --seconds 5
fi
