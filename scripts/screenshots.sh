#!/usr/bin/env bash
# Takes the pictures of docs/images/ again: kt1 on the simulator in a virtual 1366 x 768 screen
# with a window manager, so that the windows have their real frames and places. Run it after a
# change that shows in a window, from a build of kt1 and kt1sim (default build/src/tools):
#   bash scripts/screenshots.sh [PROGRAM_FOLDER]
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ensure_packages "${KT1_RUN_PACKAGES[@]}" "${KT1_SCREENSHOT_PACKAGES[@]}"

bin=$(realpath "${1:-build/src/tools}")
out=$(realpath docs/images)
mkdir -p "$out"

if [ "${KT1_IN_XVFB:-}" != yes ]; then
    exec env KT1_IN_XVFB=yes xvfb-run -a -s "-screen 0 1366x768x24" bash "$0" "$bin"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# shot NAME SECONDS WINDOW-TITLE KT1-ARGUMENTS...: a fresh simulator and kt1 with those
# arguments, in which PTY stands for the simulator's pseudo-terminal and PORT for its TCP port;
# after SECONDS, the window of that title (with its frame) or, for the title "screen", the
# whole screen.
shot() {
    local name=$1 seconds=$2 title=$3
    shift 3
    local sim_log=$work/sim.log
    "$bin/kt1sim" --tcp 127.0.0.1:0 --pty --seed 3 --seconds $((seconds + 20)) >"$sim_log" 2>&1 &
    local sim=$!
    sim_addresses "$sim_log"
    local pty=$sim_pty port=$sim_port
    local args=()
    for a in "$@"; do a=${a//PTY/$pty}; args+=("${a//PORT/$port}"); done
    rm -rf "$work/home" && mkdir -p "$work/home"
    "$bin/kt1" "${args[@]}" --home "$work/home" --quit-after $((seconds + 5)) >/dev/null 2>&1 &
    local kt1=$!
    sleep "$seconds"
    if [ "$title" = screen ]; then
        import -window root "$out/$name.png"
    else
        import -frame -window "$(xdotool search --name "^$title\$" | tail -n 1)" "$out/$name.png"
    fi
    kill "$kt1" "$sim" 2>/dev/null || true
    wait "$kt1" "$sim" 2>/dev/null || true
    echo "docs/images/$name.png"
}

# The first output of a link: the simulator over TCP, as from an interface on the network.
shot main-window 8 "KT-1.*" --tcp 127.0.0.1:PORT
# Controller mode needs a serial port: the simulator's pseudo-terminal stands in for it.
shot machine-control 8 screen PTY --click cmds@1 --click More@2
shot timing-window 10 "Timing" --tcp 127.0.0.1:PORT --click Timing1@1
# Nothing listens on port 1 of loopback: the monitor shows the refusals and the retries.
shot tcp-monitor 9 "TCP Monitor" --tcp 127.0.0.1:1 --click Showerrors1@1
