#!/usr/bin/env python3
"""The shipped alert rules fire in time, for the right link, in a real Prometheus and a real
Alertmanager, with the scrape and evaluation intervals of the shipped prometheus.yml.

usage: alerts_test.py KT1DUMP KT1SIM KT1CTL MONITORING_DIR

Seven kt1sim links, each watched by a kt1dump as docs/monitoring.md sets one up (--name, and
--deadline 20 on TCP), each with one fault: the simulator killed, the link gone quiet, late
replies, a Nak burst, local mode, a timecode jump while playing, the kt1dump itself killed.
The test scrapes each kt1dump itself to see when its fault showed, and takes the time each
alert fired from Prometheus (polled) and from Alertmanager's webhook. Each must fire within the
time the page states, with the link's name in its labels and summary; a quiet link must not
fire LinkDown, nor a dead one LinkQuiet. Prints the measured times. Everything listens on
loopback. Exits 77 (skipped) when prometheus or alertmanager is not installed.
"""

import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from e2e_support import fail, wait_for

KT1DUMP, KT1SIM, KT1CTL, MONITORING = sys.argv[1:4] + [os.path.abspath(sys.argv[4])]
FAULT_AT = 30  # seconds of simulated (paced) time
LIMIT = int(os.environ.get("KT1_LIMIT", "150"))   # the whole run, from the links' start

# What each link's fault should fire, and the time the page gives for it (seconds after the
# fault shows on the link).
LINKS = {
    "down": (["--seconds", "3600"], "Kt1LinkDown", 25),
    "quiet": (["--fault", f"quiet@{FAULT_AT}+3600"], "Kt1LinkQuiet", 30),
    "late": (["--reply-delay", "30"], "Kt1LateReplies", 60),
    "nak": (["--fault", f"nak@{FAULT_AT}+1"], "Kt1NaksRising", 15),
    "local": (["--local-at", str(FAULT_AT)], "Kt1LocalMode", 25),
    "jump": (["--no-drive", "--fault", f"jump@{FAULT_AT}"], "Kt1TimecodeJump", 15),
    "monitor": ([], "Kt1MonitorDown", 30),
}
FORBIDDEN = [("Kt1LinkDown", "quiet"), ("Kt1LinkQuiet", "down"), ("Kt1MonitorDown", "down")]


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.read().decode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def samples(text):
    """name{labels} -> value of a page of metrics."""
    out = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            key, _, value = line.rpartition(" ")
            out[key] = float(value)
    return out


class Webhook(http.server.BaseHTTPRequestHandler):
    received = []  # (time, alert)

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        now = time.monotonic()
        for alert in body.get("alerts", []):
            Webhook.received.append((now, alert))
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    for program in ("prometheus", "prometheus-alertmanager"):
        if shutil.which(program) is None:
            print(f"skipped: {program} is not installed")
            sys.exit(77)
    shipped = open(os.path.join(MONITORING, "prometheus.yml"), encoding="utf-8").read()
    intervals = {k: re.search(rf"^\s*{k}:\s*(\S+)", shipped, re.M).group(1)
                 for k in ("scrape_interval", "evaluation_interval")}
    folder = tempfile.mkdtemp(prefix="kt1-alerts-")
    procs = []

    def start(args, log, quiet=False):
        # kt1dump's frames are not wanted, as under the service: only what it says.
        out = open(log, "w")
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL if quiet else out,
                             stderr=out if quiet else subprocess.STDOUT, stdin=subprocess.DEVNULL)
        procs.append(p)
        return p

    hook = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Webhook)
    threading.Thread(target=hook.serve_forever, daemon=True).start()
    try:
        am_port = free_port()
        with open(os.path.join(folder, "alertmanager.yml"), "w") as f:
            f.write(f"""route:
  receiver: test
  group_by: [alertname, link]
  group_wait: 0s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: test
    webhook_configs:
      - url: http://127.0.0.1:{hook.server_address[1]}/
        send_resolved: false
""")
        start(["prometheus-alertmanager", f"--config.file={folder}/alertmanager.yml",
               f"--storage.path={folder}/am", f"--web.listen-address=127.0.0.1:{am_port}",
               "--cluster.listen-address="], f"{folder}/alertmanager.log")

        sims, dumps, metrics = {}, {}, {}
        for name, (sim_args, _, _) in LINKS.items():
            log = f"{folder}/sim-{name}.log"
            sims[name] = start([KT1SIM, "--tcp", "127.0.0.1:0", "--seed", "11"] + sim_args, log)
            address = wait_for(log, r"127\.0\.0\.1:(\d+)", 10).group(0)
            if name == "jump":
                # A jump is judged while the machine plays: set it playing and leave it so.
                subprocess.run([KT1CTL, "--tcp", address, "--no-stop-on-exit", "play"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            dlog = f"{folder}/dump-{name}.log"
            dumps[name] = start([KT1DUMP, "--tcp", address, "--deadline", "20", "--metrics", "0",
                                 "--name", f"kt1-{name}", "--incidents", f"{folder}/incidents"],
                                dlog, quiet=True)
            metrics[name] = wait_for(dlog, r"http://127\.0\.0\.1:\d+/metrics", 10).group(0)
        started = time.monotonic()

        prom_port = free_port()
        targets = "\n".join(
            f"      - targets: [\"{urllib.parse.urlparse(u).netloc}\"]\n"
            f"        labels: {{link: kt1-{n}}}" for n, u in metrics.items())
        with open(f"{folder}/prometheus.yml", "w") as f:
            f.write(f"""global:
  scrape_interval: {intervals['scrape_interval']}
  evaluation_interval: {intervals['evaluation_interval']}
rule_files: ["{os.path.join(MONITORING, 'kt1-alerts.yml')}"]
alerting:
  alertmanagers:
    - static_configs:
        - targets: ["127.0.0.1:{am_port}"]
scrape_configs:
  - job_name: kt1
    honor_labels: true
    static_configs:
{targets}
""")
        start(["prometheus", f"--config.file={folder}/prometheus.yml",
               f"--storage.tsdb.path={folder}/data", f"--web.listen-address=127.0.0.1:{prom_port}"],
              f"{folder}/prometheus.log")
        base = f"http://127.0.0.1:{prom_port}"

        shown = {}   # link -> when its fault showed on the link
        fired = {}   # (alert, link) -> (when Prometheus had it firing, its labels, annotations)
        killed = False
        while time.monotonic() - started < LIMIT:
            now = time.monotonic()
            if not killed and now - started >= FAULT_AT:
                sims["down"].kill()
                dumps["monitor"].kill()
                shown["down"] = shown["monitor"] = time.monotonic()
                killed = True
            for name, url in metrics.items():
                if name in shown or name in ("down", "monitor"):
                    continue
                try:
                    page = samples(get(url, timeout=1))
                except OSError:
                    continue
                link = f'link="kt1-{name}"'
                value = lambda metric: page.get(f"{metric}{{{link}}}", 0)  # noqa: E731
                if name == "quiet" and value("kt1_seconds_since_last_frame") > 1:
                    shown[name] = now - value("kt1_seconds_since_last_frame")
                elif name == "late" and value("kt1_late_replies_total") > 0:
                    shown[name] = now
                elif name == "nak" and any(v > 0 for k, v in page.items()
                                           if k.startswith("kt1_naks_total{")):
                    shown[name] = now
                elif name == "local" and value("kt1_status_local") == 1:
                    shown[name] = now
                elif name == "jump" and value("kt1_timecode_jumps_total") > 0:
                    shown[name] = now
            try:
                alerts = json.loads(get(base + "/api/v1/alerts", timeout=2))["data"]["alerts"]
            except (OSError, ValueError, KeyError):
                alerts = []
            for a in alerts:
                key = (a["labels"]["alertname"], a["labels"].get("link", "").removeprefix("kt1-"))
                if a["state"] == "firing" and key not in fired:
                    fired[key] = (time.monotonic(), a["labels"], a["annotations"])
            expected = {(alert, name) for name, (_, alert, _) in LINKS.items()}
            delivered = {(a["labels"]["alertname"], a["labels"].get("link", "")[4:])
                         for _, a in Webhook.received}
            if expected <= set(fired) and expected <= delivered:
                break
            time.sleep(0.25)

        problems = []
        print(f"intervals: scrape {intervals['scrape_interval']}, "
              f"evaluation {intervals['evaluation_interval']}")
        print(f"{'alert':18} {'link':8} {'page':>6} {'firing':>8} {'delivered':>10}  labels")
        for name, (_, alert, bound) in LINKS.items():
            if name not in shown:
                problems.append(f"the {name} link's fault never showed on it")
                continue
            if (alert, name) not in fired:
                problems.append(f"{alert} never fired for kt1-{name}")
                continue
            when, labels, annotations = fired[(alert, name)]
            got = when - shown[name]
            hooks = [t for t, a in Webhook.received
                     if a["labels"]["alertname"] == alert and a["labels"].get("link") == f"kt1-{name}"]
            sent = f"{min(hooks) - shown[name]:9.1f}s" if hooks else "     none"
            print(f"{alert:18} {name:8} {bound:5}s {got:7.1f}s {sent}  "
                  f"{json.dumps({k: v for k, v in labels.items() if k != 'alertname'})}")
            if labels.get("link") != f"kt1-{name}" or f"kt1-{name}" not in annotations["summary"]:
                problems.append(f"{alert} does not name kt1-{name}: {labels} {annotations}")
            if "severity" not in labels:
                problems.append(f"{alert} has no severity")
            if not hooks:
                problems.append(f"Alertmanager never delivered {alert} for kt1-{name}")
            # The page's bound, with room for a loaded machine: an interval of a minute (the
            # default one) would overrun it by far.
            if got > bound * 1.5:
                problems.append(f"{alert} fired {got:.1f} s after its fault; the page says {bound} s")
        for alert, name in FORBIDDEN:
            if (alert, name) in fired:
                problems.append(f"{alert} fired for kt1-{name}")
        nak = fired.get(("Kt1NaksRising", "nak"))
        named = re.search(r"The capture of it: (\S+)\.$", nak[2].get("description", "")) if nak else None
        if nak and not (named and named.group(1).endswith("_kt1-nak_nak.pcapng")
                        and os.path.exists(named.group(1))):
            problems.append(f"Kt1NaksRising does not name the capture of its burst: {nak[2]}")
        if not any(f.endswith("_kt1-nak_nak.pcapng") for f in os.listdir(f"{folder}/incidents")):
            problems.append(f"no incident capture of the Nak burst: {os.listdir(folder + '/incidents')}")
        if problems:
            fail("\n  ".join(problems))
        print("ok")
    finally:
        for p in procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        hook.shutdown()
        if not os.environ.get("KT1_KEEP"):
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("kept " + folder)


main()
