#!/usr/bin/env bash
# kt1's cost with its window shown (under Xvfb), fed over loopback TCP:
#   1. CPU while kt1sim drives the link at line rate for SECONDS (default 60);
#   2. CPU of the idle window;
#   3. frames per second kt1 digests from a flood: kt1sim's recorded traffic replayed as fast
#      as the socket takes it (kt1sim --fast still follows its controller's schedule in real
#      time, a few hundred frames a second), and how often the tables repaint meanwhile.
# Usage: bash bench/kt1_cpu.sh [SECONDS]   (KT1_BUILD names the build folder; default build)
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

kt1_on() {  # PORT SECONDS
    xvfb-run -a "$tools/kt1" --home "$work" --tcp "127.0.0.1:$1" --quit-after "$2" --stats \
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

echo "== flood for 10 s: kt1sim's traffic replayed as fast as kt1 takes it =="
"$tools/kt1sim" --tcp 127.0.0.1:0 --seconds 3 --position-rate 200 --status-rate 200 \
    --record "$work/traffic.bin" >/dev/null 2>&1
python3 - "$work/traffic.bin" 10 >"$work/flood.txt" <<'PY' &
import socket, sys, time
data = open(sys.argv[1], "rb").read()
chunk = data * max(1, (1 << 20) // max(1, len(data)))
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print("flood on 127.0.0.1:%d" % server.getsockname()[1], flush=True)
client, _ = server.accept()
end = time.monotonic() + float(sys.argv[2])
sent = 0
while time.monotonic() < end:
    client.sendall(chunk)
    sent += len(chunk)
client.close()
print("sent %d bytes" % sent, flush=True)
PY
flood=$!
kt1_on "$(port_in "$work/flood.txt")" 13
wait "$flood"
grep sent "$work/flood.txt"
