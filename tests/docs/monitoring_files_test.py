#!/usr/bin/env python3
"""The monitoring files of docs/monitoring/ are sound: the dashboard is valid JSON whose every
query parses as PromQL, the alert rules pass `promtool check rules`, and prometheus.yml is the
configuration docs/monitoring.md shows and passes `promtool check config`. Without promtool
only the JSON and the page's copy are checked.

usage: monitoring_files_test.py MONITORING_DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

folder = sys.argv[1]
with open(os.path.join(folder, "kt1-dashboard.json"), encoding="utf-8") as f:
    dashboard = json.load(f)
queries = [t["expr"] for p in dashboard["panels"] for t in p["targets"]]
if not queries or any("kt1_" not in q for q in queries):
    print(f"FAIL: every panel should query kt1's metrics: {queries}")
    sys.exit(1)
config = open(os.path.join(folder, "prometheus.yml"), encoding="utf-8").read()
page = open(os.path.join(folder, "..", "monitoring.md"), encoding="utf-8").read()
shown = re.search(r"```yaml\n(global:.*?)```", page, re.S)
body = "".join(l + "\n" for l in config.splitlines() if not l.startswith("#"))
if not shown or shown.group(1) != body:
    print("FAIL: docs/monitoring.md's prometheus.yml block differs from docs/monitoring/prometheus.yml")
    sys.exit(1)
if shutil.which("promtool") is None:
    print("ok (JSON only: promtool is not installed)")
    sys.exit(0)
rules = os.path.join(folder, "kt1-alerts.yml")
# Each panel's query becomes a recording rule, so promtool parses it as the server would.
with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as f:
    f.write("groups:\n  - name: dashboard\n    rules:\n")
    for i, q in enumerate(queries):
        f.write(f"      - record: dashboard_query_{i}\n        expr: {json.dumps(q)}\n")
    panel_rules = f.name
try:
    for path in (rules, panel_rules):
        result = subprocess.run(["promtool", "check", "rules", path], capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            print(f"FAIL: promtool check rules {path}:\n{result.stdout}{result.stderr}")
            sys.exit(1)
    # The configuration as installed, its rules where it looks for them.
    with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as f:
        f.write(config.replace("/etc/prometheus/kt1-alerts.yml", os.path.abspath(rules)))
        installed = f.name
    result = subprocess.run(["promtool", "check", "config", installed], capture_output=True,
                            text=True, timeout=30)
    os.unlink(installed)
    if result.returncode != 0:
        print(f"FAIL: promtool check config prometheus.yml:\n{result.stdout}{result.stderr}")
        sys.exit(1)
finally:
    os.unlink(panel_rules)
print(f"ok: {len(queries)} dashboard queries and the alert rules parse")
