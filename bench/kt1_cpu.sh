#!/usr/bin/env bash
# kt1's cost with its window shown, under Xvfb (1366 x 768) with openbox, fed over loopback TCP:
#   1. at line rate (kt1sim polls position 200 and status 100 times a second, 404 frames/s) for
#      SECONDS (default 60) at each of 25, 29.97 and 30 frames a second: kt1's CPU share while
#      frames arrive, beside that of a bare poll/read client (bench/bare_reader) of the same
#      stream in the same run, and what the position display showed: timecodes shown of those
#      received at the frame rate or slower, those skipped as a wind or shuttle brought them
#      faster, the interval between the paints of play (p50, jitter = p95 - p5) and the
#      latency from the read that brought each to its paint;
#   2. the CPU of the idle window (a link that carries nothing), from /proc between 3 s and 13 s;
#   3. ten times line rate: kt1sim's recorded traffic replayed at 34910 bytes a second (38400 baud
#      of 11-bit characters is 3491), in 2 ms slices: kt1 stays responsive and says what the
#      position display skipped;
#   4. frames per second kt1 digests from a flood: the same traffic as fast as the socket takes it.
# With KT1_OLD_BUILD naming another build folder (a build of main), each line-rate run is
# followed by the same run of that build's kt1: on a shared machine only such interleaved runs
# compare. The machine's load average is printed with each.
# Usage: bash bench/kt1_cpu.sh [SECONDS]   (KT1_BUILD names the build folder; default build;
#        KT1_CPU pins kt1 to that CPU with taskset; KT1_FPS the rates, default "25 29.97 30")
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${KT1_BUILD:-build}
tools=$build/src/tools
bare=$build/bench/bare_reader
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in xvfb-run openbox xprop python3; do
    command -v "$program" >/dev/null || { echo "needs $program (bash scripts/setup.sh)"; exit 1; }
done
[ -x "$bare" ] || { echo "needs $bare (cmake --build $build --target bare_reader)"; exit 1; }

# Waits for a "... 127.0.0.1:PORT" line in a file and prints PORT (the Nth such port: $2).
port_in() {
    local port=""
    for _ in $(seq 100); do
        port=$(grep -so '127\.0\.0\.1:[0-9][0-9]*' "$1" | sed -n "${2:-1}p" | cut -d: -f2)
        [ -n "$port" ] && break
        sleep 0.1
    done
    echo "$port"
}

pin=()
[ -n "${KT1_CPU:-}" ] && pin=(taskset -c "$KT1_CPU")

# kt1 of build folder $1 on 127.0.0.1:$2 for $3 seconds with --stats, its window under openbox.
kt1_on() {
    xvfb-run -a -s '-screen 0 1366x768x24' bash -c '
        openbox >/dev/null 2>&1 & wm=$!
        # A window mapped while the window manager starts may never be shown.
        for _ in $(seq 50); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.1
        done
        "${@:4}" "$1/src/tools/kt1" --home "$2" --tcp "127.0.0.1:$3" --quit-after "$0" --stats
        kill $wm 2>/dev/null; wait $wm 2>/dev/null || true' \
        "$3" "$1" "$work" "$2" "${pin[@]}" 2>/dev/null
}

# Hands one TCP stream (the first client of the server on port $1) to two clients that connect
# to it, kt1 and the bare reader, chunk by chunk as it comes.
relay() {
    python3 - "$1" <<'PY'
import select, socket, sys
listeners = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    listeners.append(s)
print("relay on 127.0.0.1:%d and 127.0.0.1:%d" % tuple(s.getsockname()[1] for s in listeners),
      flush=True)
clients = [s.accept()[0] for s in listeners]
source = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
while True:
    data = source.recv(65536)
    if not data:
        break
    for c in clients:
        c.sendall(data)
for c in clients:
    c.close()
PY
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# One line-rate run of build folder $1 at $2 frames a second.
line_rate() {
    rm -f "$work/sim.txt" "$work/relay.txt" "$work/bare.txt"
    "$1/src/tools/kt1sim" --tcp 127.0.0.1:0 --wait-client --seconds "$seconds" --fps "$2" \
        --position-rate 200 --status-rate 100 >"$work/sim.txt" 2>&1 &
    local sim=$!
    relay "$(port_in "$work/sim.txt")" >"$work/relay.txt" &
    local tee=$!
    local kt1_port bare_port
    kt1_port=$(port_in "$work/relay.txt" 1)
    bare_port=$(port_in "$work/relay.txt" 2)
    "$bare" "$bare_port" >"$work/bare.txt" &
    local reader=$!
    kt1_on "$1" "$kt1_port" "$((seconds + 2))"
    wait "$reader" "$tee" "$sim" || true
    cat "$work/bare.txt"
    grep -E 'crossed the link' "$work/sim.txt"
    echo "load average $(load)"
}

for fps in ${KT1_FPS:-25 29.97 30}; do
    echo "== line rate at $fps fps for $seconds s: $build =="
    line_rate "$build" "$fps"
    if [ -n "${KT1_OLD_BUILD:-}" ]; then
        echo "== the same, $KT1_OLD_BUILD =="
        line_rate "$KT1_OLD_BUILD" "$fps"
    fi
done

echo "== idle window: 10 s of a link that carries nothing =="
"$tools/kt1sim" --tcp 127.0.0.1:0 --seconds 30 --no-controller >"$work/sim.txt" 2>&1 &
sim=$!
kt1_on "$build" "$(port_in "$work/sim.txt")" 15 >"$work/idle.txt" &
idle=$!
# kt1's CPU time in nanoseconds, all its threads.
cpu_ns() {
    local pid total=0
    pid=$(pgrep -n -f "src/tools/kt1 --home $work") || { echo 0; return; }
    for t in /proc/"$pid"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$t"))); done
    echo "$total"
}
sleep 3
before=$(cpu_ns)
sleep 10
after=$(cpu_ns)
wait "$idle" || true
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
awk -v d=$((after - before)) 'BEGIN { printf "kt1 idle: CPU %.3f%% of a core over 10 s\n", d / 1e8 }'

"$tools/kt1sim" --tcp 127.0.0.1:0 --seconds 3 --position-rate 200 --status-rate 200 \
    --record "$work/traffic.bin" >/dev/null 2>&1

# Serves the recorded traffic to one client on loopback: RATE bytes a second, or 0 for as
# fast as the socket takes it, for SECONDS.
replay() {  # RATE SECONDS
    python3 - "$work/traffic.bin" "$1" "$2" <<'PY'
import socket, sys, time
data = open(sys.argv[1], "rb").read()
rate, seconds = float(sys.argv[2]), float(sys.argv[3])
chunk = data * max(1, (1 << 20) // max(1, len(data)))
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print("replay on 127.0.0.1:%d" % server.getsockname()[1], flush=True)
client, _ = server.accept()
start = time.monotonic()
end = start + seconds
sent = 0
while time.monotonic() < end:
    if rate <= 0:
        client.sendall(chunk)
        sent += len(chunk)
        continue
    due = int((time.monotonic() - start) * rate)
    if due > sent:
        at = sent % len(data)
        piece = (data[at:] + data)[: due - sent]
        client.sendall(piece)
        sent += len(piece)
    time.sleep(0.002)
client.close()
print("sent %d bytes" % sent, flush=True)
PY
}

echo "== ten times line rate for $seconds s =="
replay 34910 "$seconds" >"$work/paced.txt" &
paced=$!
kt1_on "$build" "$(port_in "$work/paced.txt")" "$((seconds + 1))"
wait "$paced"
grep sent "$work/paced.txt"
echo "load average $(load)"

echo "== flood for 10 s: kt1sim's traffic replayed as fast as kt1 takes it =="
replay 0 10 >"$work/flood.txt" &
flood=$!
kt1_on "$build" "$(port_in "$work/flood.txt")" 13
wait "$flood"
grep sent "$work/flood.txt"
