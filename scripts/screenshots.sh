#!/usr/bin/env bash
# Takes every picture of README.md and docs/ again, from the built programs: kt1 on the
# simulator in a virtual 1366 x 768 screen with a window manager (openbox), so that the windows
# have their real frames and places, and the monitoring dashboard from kt1dump's figures
# (scripts/dashboard-picture.py, with Prometheus). Run it after a change that shows in a window,
# from a build of kt1, kt1dump and kt1sim (default build/src/tools), and look at each picture
# before committing it:
#   bash scripts/screenshots.sh [PROGRAM_FOLDER] [--no-dashboard]
#   bash scripts/screenshots.sh --list      # the files it makes, one a line, and nothing else
# (the docs test docs_images_are_made checks that every picture a page names is in that list).
set -euo pipefail

# The pictures, as NAME SECONDS WINDOW-TITLE KT1-ARGUMENTS...: after SECONDS, the window of that
# title (with its frame) or, for the title "screen", the whole screen. In the arguments PTY
# stands for the simulator's pseudo-terminal and PORT for its TCP port.
shots=(
    # The first output of a link: the simulator over TCP, as from an interface on the network.
    "main-window 8 KT-1.* --tcp 127.0.0.1:PORT"
    # Controller mode needs a serial port: the simulator's pseudo-terminal stands in for it.
    "machine-control 8 screen PTY --click cmds@1 --click More@2"
    "timing-window 10 Timing --tcp 127.0.0.1:PORT --click Timing1@1"
    # Nothing listens on port 1 of loopback: the monitor shows the refusals and the retries.
    "tcp-monitor 9 TCP.Monitor --tcp 127.0.0.1:1 --click Showerrors1@1"
)
dashboard=docs/monitoring/dashboard.png

if [ "${1:-}" = --list ]; then
    for s in "${shots[@]}"; do echo "docs/images/${s%% *}.png"; done
    echo "$dashboard"
    exit 0
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
bin=build/src/tools
with_dashboard=yes
for a in "$@"; do
    if [ "$a" = --no-dashboard ]; then with_dashboard=no; else bin=$a; fi
done
bin=$(realpath "$bin")

if [ "${KT1_IN_XVFB:-}" != yes ]; then
    ensure_packages "${KT1_RUN_PACKAGES[@]}" "${KT1_SCREENSHOT_PACKAGES[@]}"
    KT1_IN_XVFB=yes xvfb-run -a -s "-screen 0 1366x768x24" bash "$0" "$bin" --no-dashboard
    if [ "$with_dashboard" = yes ]; then
        /usr/bin/python3 scripts/dashboard-picture.py "$bin"
        echo "$dashboard"
    fi
    exit 0
fi

out=$(realpath docs/images)
mkdir -p "$out"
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
# arguments, and the picture after SECONDS.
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

for s in "${shots[@]}"; do
    # shellcheck disable=SC2086 # the words of each entry are its arguments
    shot $s
done
