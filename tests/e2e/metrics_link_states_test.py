#!/usr/bin/env python3
"""kt1dump --metrics tells a link that is down from one that is quiet, and stays up itself.

usage: metrics_link_states_test.py KT1DUMP KT1SIM

One kt1dump without --seconds, as the service runs it, watches a kt1sim over TCP: receiving
while the simulator polls; down (and saying that it tries again) once the simulator is killed;
receiving again once a simulator listens on the port anew; connected but quiet while that
simulator's controller is silent. An interrupt then ends kt1dump with status 0.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from e2e_support import fail, wait_for

KT1DUMP, KT1SIM = sys.argv[1:3]


def states(url):
    """(kt1_link_up, kt1_link_receiving) as served now; None when the page cannot be had."""
    try:
        with urllib.request.urlopen(url, timeout=2) as r:
            page = r.read().decode()
    except OSError:
        return None
    value = lambda name: float(re.search(rf"^{name}{{link=\"deck\"}} (\S+)$", page, re.M).group(1))  # noqa: E731
    return value("kt1_link_up"), value("kt1_link_receiving")


def wait_states(url, want, seconds, what):
    end = time.monotonic() + seconds
    got = None
    while time.monotonic() < end:
        got = states(url)
        if got == want:
            return
        time.sleep(0.1)
    fail(f"{what}: (up, receiving) stayed {got}, not {want}, for {seconds} s")


def main():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    address = f"127.0.0.1:{port}"
    folder = tempfile.mkdtemp(prefix="kt1-states-")
    procs = []

    def sim(*extra):
        log = os.path.join(folder, f"sim{len(procs)}.log")
        p = subprocess.Popen([KT1SIM, "--tcp", address, *extra], stdout=open(log, "w"),
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        procs.append(p)
        wait_for(log, r"listening", 10)
        return p

    try:
        first = sim()
        dlog = os.path.join(folder, "dump.log")
        dump = subprocess.Popen([KT1DUMP, "--tcp", address, "--metrics", "0", "--name", "deck"],
                                stdout=subprocess.DEVNULL, stderr=open(dlog, "w"),
                                stdin=subprocess.DEVNULL)
        procs.append(dump)
        url = wait_for(dlog, r"http://127\.0\.0\.1:\d+/metrics", 10).group(0)
        wait_states(url, (1, 1), 10, "a polled link")
        first.kill()
        first.wait()
        wait_states(url, (0, 0), 10, "the simulator killed")
        wait_for(dlog, rf"127\.0\.0\.1:{port}.*trying again in 5 s", 10)
        # The next simulator's controller falls silent 8 s in (kt1dump is back within its 5 s
        # retry), the connection open.
        sim("--fault", "quiet@8+600")
        wait_states(url, (1, 1), 20, "a simulator listening again")
        wait_states(url, (1, 0), 20, "a quiet controller")
        dump.send_signal(signal.SIGTERM)
        if dump.wait(timeout=10) != 0:
            fail(f"kt1dump ended with {dump.returncode} on a signal: {open(dlog).read()}")
        print("ok")
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()


main()
