#!/usr/bin/env python3
"""A real Prometheus server scrapes kt1dump --metrics on a kt1sim link, once a second.

usage: prometheus_metrics_test.py KT1DUMP KT1SIM RULES DASHBOARD

kt1sim answers late (--reply-delay 12), its controller now and then polls again before the
answer (--overrun 0.1), its machine goes local after 3 s and it stops after 6 s; kt1dump keeps
serving until its --seconds. Checked by PromQL: the link was up and goes down when kt1sim
stops, the frames by table and by kind equal kt1dump's own totals, late replies and breaches of
the controller's rules equal its counts (overruns among them), the local-mode gauge rises, the
alert rules load in the server and see it, and every metric the rules and the dashboard name
is served. Everything listens on loopback; the
run takes about 25 s. Exits 77 (skipped) when the prometheus program is not installed.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

KT1DUMP, KT1SIM, RULES, DASHBOARD = sys.argv[1:5]
SIM_SECONDS = 6
DUMP_SECONDS = 16


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=5) as r:
        return r.read().decode()


class Prometheus:
    def __init__(self, folder, target):
        self.port = free_port()
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ["{RULES}"]
scrape_configs:
  - job_name: kt1
    static_configs:
      - targets: ["{target}"]
""")
        self.log = open(os.path.join(folder, "prometheus.log"), "w")
        self.proc = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(folder, 'data')}",
             f"--web.listen-address=127.0.0.1:{self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        self.wait(lambda: get(self.base + "/-/ready") is not None, 20, "Prometheus never got ready")

    def query(self, promql):
        answer = json.loads(get(self.base + "/api/v1/query?" +
                                urllib.parse.urlencode({"query": promql})))
        if answer.get("status") != "success":
            fail(f"query {promql}: {answer}")
        return [(r["metric"], float(r["value"][1])) for r in answer["data"]["result"]]

    def value(self, promql):
        result = self.query(promql)
        return result[0][1] if len(result) == 1 else None

    @staticmethod
    def wait(ready, seconds, message):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if ready():
                    return
            except OSError:
                pass
            time.sleep(0.25)
        fail(message)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    if shutil.which("prometheus") is None:
        print("skipped: the prometheus program is not installed")
        sys.exit(77)
    folder = tempfile.mkdtemp(prefix="kt1-prometheus-")
    metrics_port, sim_port = free_port(), free_port()
    prometheus = Prometheus(folder, f"127.0.0.1:{metrics_port}")
    sim = dump = None
    try:
        rules = json.loads(get(prometheus.base + "/api/v1/rules"))["data"]["groups"]
        if not rules or not rules[0]["rules"]:
            fail("the alert rules did not load: " + json.dumps(rules))
        # Targets come into play a few seconds after start: its first (failing) scrape.
        prometheus.wait(lambda: prometheus.query('up{job="kt1"}'), 15, "kt1dump never scraped")
        sim = subprocess.Popen([KT1SIM, "--tcp", f"127.0.0.1:{sim_port}", "--reply-delay", "12",
                                "--overrun", "0.1", "--local-at", "3", "--seconds",
                                str(SIM_SECONDS)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # kt1dump connects once kt1sim listens.
        if b"listening" not in sim.stdout.readline():
            fail("kt1sim did not start listening")
        # Over TCP the interface's batching leaves the stamps' precision unbounded: replies are
        # judged late only against a deadline the user asks for.
        dump = subprocess.Popen([KT1DUMP, "--tcp", f"127.0.0.1:{sim_port}", "--seconds",
                                 str(DUMP_SECONDS), "--state", "--deadline", "9",
                                 "--metrics", str(metrics_port), "--name", "deck 1"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        link = '{link="deck 1"}'
        prometheus.wait(lambda: prometheus.value("kt1_link_up" + link) == 1, SIM_SECONDS,
                        "kt1_link_up never read 1 while kt1sim ran")
        # Once the link reads down, every frame is in: the figures are final.
        prometheus.wait(lambda: prometheus.value("kt1_link_up" + link) == 0, SIM_SECONDS + 6,
                        "kt1_link_up stayed 1 after kt1sim stopped")
        tables = {m["table"]: v for m, v in prometheus.query("kt1_frames_total" + link)}
        kinds = {(m["group"], m["cmd2"]): v
                 for m, v in prometheus.query("kt1_kind_frames_total" + link)}
        late = prometheus.value("kt1_late_replies_total" + link)
        timed = prometheus.value("sum(kt1_reply_seconds_count" + link + ")")
        breaches = {m["rule"]: v
                    for m, v in prometheus.query("kt1_controller_breaches_total" + link)}
        # The silence of the link grows while kt1dump still serves.
        prometheus.wait(lambda: (prometheus.value("kt1_seconds_since_last_frame" + link) or 0) > 2,
                        6, "kt1_seconds_since_last_frame did not grow after the link ended")
        # kt1sim's machine goes local 3 s in: the gauge follows and the rule sees it.
        local = (prometheus.value("min_over_time(kt1_status_local" + link + "[1m])"),
                 prometheus.value("kt1_status_local" + link))
        prometheus.wait(lambda: prometheus.query('ALERTS{alertname="Kt1LocalMode"}'), 4,
                        "the local-mode alert did not come up")

        # Every metric the rules and the dashboard name is served (where the incident captures
        # go, only with --incidents).
        served = set(json.loads(get(prometheus.base + "/api/v1/label/__name__/values"))["data"])
        named = set(re.findall(r"\bkt1_\w+", open(RULES).read() + open(DASHBOARD).read()))
        if named - served - {"kt1_incident_folder_info", "kt1_incident_file_info"}:
            fail(f"named but not served: {sorted(named - served)}")

        out, err = dump.communicate(timeout=DUMP_SECONDS + 10)
        if dump.returncode != 1 or b"closed after" not in err:
            fail(f"kt1dump should end late with the link closed early: {dump.returncode} {err}")
        state = json.loads(out.decode("latin-1").splitlines()[-1])
        totals = state["totals"]
        if tables != {k: float(v) for k, v in totals["frames"].items()}:
            fail(f"frames by table: Prometheus {tables}, kt1dump {totals['frames']}")
        own = {(k["group"], k["cmd2"]): float(k["frames"]) for k in totals["kinds"]}
        if kinds != own:
            fail(f"frames by kind: Prometheus {kinds}, kt1dump {own}")
        if not late or late != state["timing"]["late"] or timed != state["timing"]["replies"]:
            fail(f"late replies {late} of {timed}: kt1dump counted {state['timing']['late']} of "
                 f"{state['timing']['replies']}")
        rules = state["timing"]["controller_rules"]
        own = {"byte_gap": rules["byte_gaps"], "overrun": rules["overruns"],
               "nak_pause": rules["nak_pauses"]}
        if not breaches.get("overrun") or breaches != {k: float(v) for k, v in own.items()}:
            fail(f"controller rule breaches: Prometheus {breaches}, kt1dump {own}")
        if local != (0, 1):
            fail(f"kt1_status_local should go from 0 to 1, read (lowest, last) {local}")
        print(f"ok: {sum(tables.values()):.0f} frames, {late:.0f} late replies of {timed:.0f}, "
              f"breaches {breaches}")
    finally:
        for p in (dump, sim):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        prometheus.stop()
        shutil.rmtree(folder, ignore_errors=True)


main()
