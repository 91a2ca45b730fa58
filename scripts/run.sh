#!/usr/bin/env bash
# Installs what is missing, builds the programs it runs and runs the desktop analyser on the
# simulator: kt1sim serves a simulated link (a controller driving a machine) on a free
# loopback port and on a pseudo-terminal, and kt1 shows it live with the pseudo-terminal as
# its serial port, so that "&Cmds" polls and drives the simulated machine too; closing the
# window ends both. Without a display, kt1dump decodes the simulator live for a few seconds
# instead. Settings and traces go to ~/.local/share/kt1 (or $XDG_DATA_HOME/kt1), never into
# the build tree.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

display=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && display=yes
programs=(kt1sim kt1dump)
[ -n "$display" ] && programs=(kt1sim kt1)

ensure_packages "${KT1_RUN_PACKAGES[@]}"
if [ ! -x build-run/src/tools/kt1sim ]; then
    echo "First build of ${programs[*]} (Release): this takes a few minutes; later runs start at once."
fi
build_programs "${programs[@]}"
bin=build-run/src/tools

sim_out=$(mktemp)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -f "$sim_out"
}
trap cleanup EXIT

"$bin/kt1sim" --tcp 127.0.0.1:0 --pty --wait-client >"$sim_out" 2>&1 &
sim_pid=$!
sim_addresses "$sim_out"
port=$sim_port pty=$sim_pty
if [ -z "$port" ]; then
    echo "kt1sim did not start:"; cat "$sim_out"; exit 1
fi

if [ -n "$display" ]; then
    home="${XDG_DATA_HOME:-$HOME/.local/share}/kt1"
    echo "kt1 on the simulator's pseudo-terminal $pty (close the window to end both); settings in $home"
    "$bin/kt1" "$pty" --home "$home"
else
    echo "No display here (DISPLAY is not set), so kt1 cannot show its window."
    echo "Decoding the simulator at 127.0.0.1:$port live with kt1dump for 5 seconds instead:"
    "$bin/kt1dump" --tcp "127.0.0.1:$port" --seconds 5
fi
