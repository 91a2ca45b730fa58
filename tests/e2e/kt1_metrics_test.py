#!/usr/bin/env python3
"""kt1 --metrics serves the desk analyser's figures as kt1dump does: kt1 on Qt's offscreen
platform watches kt1sim over TCP, and its /metrics page carries the link's frames.

usage: kt1_metrics_test.py KT1 KT1SIM
"""

import contextlib
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request

from e2e_support import fail, wait_for

KT1, KT1SIM = sys.argv[1:3]


def stop(proc):
    """Ends a program this test started, if it still runs."""
    if proc.poll() is None:
        proc.kill()
    proc.wait()


with tempfile.TemporaryDirectory(prefix="kt1-metrics-") as home, contextlib.ExitStack() as ends:
    sim_log, kt1_log = os.path.join(home, "sim.log"), os.path.join(home, "kt1.log")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    sim = subprocess.Popen([KT1SIM, "--tcp", "127.0.0.1:0", "--seconds", "10"],
                           stdout=ends.enter_context(open(sim_log, "w")), stderr=subprocess.STDOUT)
    ends.callback(stop, sim)
    link = wait_for(sim_log, r"127\.0\.0\.1:\d+", 10).group(0)
    kt1 = subprocess.Popen([KT1, "--home", home, "--tcp", link, "--metrics", "0", "--quit-after",
                            "6"], stdout=ends.enter_context(open(kt1_log, "w")),
                           stderr=subprocess.STDOUT, env=env)
    ends.callback(stop, kt1)
    url = wait_for(kt1_log, r"http://127\.0\.0\.1:\d+/metrics", 10).group(0)
    label = f'link="tcp {link}"'
    # Scraped until the live link shows (at most 20 s; kt1 quits after 6).
    end = time.monotonic() + 20
    while True:
        page = urllib.request.urlopen(url, timeout=5).read().decode()
        up = re.search(r"^kt1_link_up\{" + label + r"\} (\S+)$", page, re.M)
        frames = [float(v) for v in
                  re.findall(r"^kt1_frames_total\{" + label + r",table=\"\w+\"\} (\S+)$",
                             page, re.M)]
        if up and up.group(1) == "1" and len(frames) == 3 and sum(frames) >= 10:
            break
        if time.monotonic() > end or kt1.poll() is not None:
            fail("kt1's metrics do not show the live link:\n" + page)
        time.sleep(0.1)
    if 'name="Rq Status"' not in page:
        fail("the kinds of frame carry no names:\n" + page)
    if kt1.wait(timeout=15) != 0:
        fail(f"kt1 ended with {kt1.returncode}")
    print(f"ok: {sum(frames):.0f} frames at {url}")
