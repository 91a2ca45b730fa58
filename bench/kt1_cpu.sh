#!/usr/bin/env bash
# kt1's cost with its window shown (under Xvfb), fed over loopback TCP:
#   1. CPU while kt1sim drives the link at line rate for SECONDS (default 60);
#   2. CPU of the idle window;
#   3. CPU and byte-to-screen latency at ten times line rate: kt1sim's recorded traffic
#      replayed at 34910 bytes a second (38400 baud of 11-bit characters is 3491), in 2 ms slices;
#   4. frames per second kt1 digests from a flood: the same traffic replayed as fast as the
#      socket takes it (kt1sim --fast still follows its controller's schedule in real time, a
#      few hundred frames a second), and how often the tables repaint meanwhile.
# kt1 --stats prints each run's CPU share while frames arrive, the whole run's CPU time, and the
# latency from a read to the first paint that shows it (p50, p99).
# Usage: bash bench/kt1_cpu.sh [SECONDS]   (KT1_BUILD names the build folder; default build;
#        KT1_CPU pins kt1 to that CPU with taskset)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools=${KT1_BUILD:-build}/src/tools
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }

# Waits for a "... 127.0.0.1:PORT" line in a file and prints PORT.
port_in() {
    local port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$1" | head -1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    echo "$port"
}

pin=()
[ -n "${KT1_CPU:-}" ] && pin=(taskset -c "$KT1_CPU")

kt1_on() {  # PORT SECONDS
    xvfb-run -a "${pin[@]}" "$tools/kt1" --home "$work" --tcp "127.0.0.1:$1" --quit-after "$2" --stats \
        2>/dev/null
}

# kt1sim with the given options, and kt1 on it for the given time.
on_sim() {
    local kt1_seconds=$1
    shift
    "$tools/kt1sim" --tcp 127.0.0.1:0 --wait-client "$@" >"$work/sim.txt" 2>&1 &
    local sim=$!
    kt1_on "$(port_in "$work/sim.txt")" "$kt1_seconds"
    wait "$sim" || true
    grep -E 'crossed the link' "$work/sim.txt"
}

echo "== line rate for $seconds s: position polled 200 and status 100 times a second =="
on_sim "$((seconds + 1))" --seconds "$seconds" --position-rate 200 --status-rate 100
echo "== idle window for 10 s =="
on_sim 10 --seconds 0.1 --no-controller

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
kt1_on "$(port_in "$work/paced.txt")" "$((seconds + 1))"
wait "$paced"
grep sent "$work/paced.txt"

echo "== flood for 10 s: kt1sim's traffic replayed as fast as kt1 takes it =="
replay 0 10 >"$work/flood.txt" &
flood=$!
kt1_on "$(port_in "$work/flood.txt")" 13
wait "$flood"
grep sent "$work/flood.txt"
