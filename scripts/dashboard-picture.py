#!/usr/bin/python3
"""Draws docs/monitoring/dashboard.png: the Grafana dashboard of docs/monitoring/ as its own
queries show it on live links. Two simulated links are watched by kt1dump --metrics (vtr-a
answers late and its controller overruns now and then, vtr-b goes to local mode part way), a
Prometheus server of its own scrapes them every second, and each panel's PromQL is asked of
it over the run (query_range) and drawn where the panel's gridPos puts it, under its title.
Everything listens on loopback and is stopped at the end. Needs Debian's prometheus and
python3-matplotlib.

usage: /usr/bin/python3 scripts/dashboard-picture.py [PROGRAM_FOLDER] [--seconds N]
       (PROGRAM_FOLDER holds kt1dump and kt1sim, default build/src/tools; N: how long the
       links run, default 180)
"""

import argparse
import datetime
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

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DASHBOARD = os.path.join(ROOT, "docs", "monitoring", "kt1-dashboard.json")
PICTURE = os.path.join(ROOT, "docs", "monitoring", "dashboard.png")

# The simulated links: name, kt1sim's options.
LINKS = [
    ("vtr-a", ["--reply-delay", "12", "--overrun", "0.1"]),
    ("vtr-b", ["--local-at", "70"]),
]

# Grafana's dark theme, near enough.
PAGE, PANEL, EDGE, TEXT, DIM = "#111217", "#181b1f", "#2c3235", "#d8d9da", "#8e8e8e"
COLOURS = ["#73bf69", "#f2cc0c", "#5794f2", "#ff780a", "#f2495c", "#b877d9", "#8ab8ff",
           "#96d98d", "#ffb357", "#ca95e5"]
GRID_COLUMNS, ROW_PIXELS, WIDTH_PIXELS, DPI = 24, 30, 1600, 100


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(ready, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = ready()
            if value:
                return value
        except OSError:
            pass
        time.sleep(0.2)
    sys.exit(f"dashboard-picture: {what}")


def grep(path, pattern):
    with open(path, errors="replace") as f:
        found = re.search(pattern, f.read())
    return found.group(1) if found else None


class Run:
    """The processes it started, each stopped by its own id at the end."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []

    def start(self, name, argv):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        self.procs.append(subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT))
        return log.name

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def start_links(run, programs, seconds):
    targets = []
    for name, options in LINKS:
        sim_log = run.start(name + "-sim", [os.path.join(programs, "kt1sim"), "--tcp",
                                            "127.0.0.1:0", "--seconds", str(seconds + 60)]
                            + options)
        address = wait_for(lambda: grep(sim_log, r"(127\.0\.0\.1:\d+)"), 10,
                           f"kt1sim of {name} did not say where it listens")
        # Over TCP replies and the controller's rules are judged only against a deadline
        # asked for.
        dump_log = run.start(name + "-dump", [os.path.join(programs, "kt1dump"), "--tcp",
                                              address, "--deadline", "9", "--metrics", "0",
                                              "--name", name])
        targets.append(wait_for(lambda: grep(dump_log, r"http://(127\.0\.0\.1:\d+)/metrics"),
                                10, f"kt1dump of {name} did not serve its metrics"))
    return targets


def start_prometheus(run, targets):
    port = free_port()
    config = os.path.join(run.folder, "prometheus.yml")
    with open(config, "w") as f:
        f.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: kt1\n"
                "    static_configs:\n      - targets: " + json.dumps(targets) + "\n")
    run.start("prometheus", ["prometheus", f"--config.file={config}",
                             f"--storage.tsdb.path={os.path.join(run.folder, 'data')}",
                             f"--web.listen-address=127.0.0.1:{port}"])
    base = f"http://127.0.0.1:{port}"
    wait_for(lambda: urllib.request.urlopen(base + "/-/ready", timeout=2).status == 200, 30,
             "Prometheus never got ready")
    return base


def query_range(base, expr, start, end, step):
    expr = expr.replace("$link", ".*")
    url = base + "/api/v1/query_range?" + urllib.parse.urlencode(
        {"query": expr, "start": start, "end": end, "step": step})
    with urllib.request.urlopen(url, timeout=10) as r:
        answer = json.load(r)
    if answer.get("status") != "success":
        sys.exit(f"dashboard-picture: {expr}: {answer}")
    series = []
    for r in answer["data"]["result"]:
        points = [(datetime.datetime.fromtimestamp(t), float(v)) for t, v in r["values"]]
        series.append((r["metric"], points))
    return series


def legend(fmt, metric):
    if not fmt:
        return ", ".join(f"{k}={v}" for k, v in sorted(metric.items()) if k != "__name__")
    return re.sub(r"\{\{\s*(\w+)\s*\}\}", lambda m: metric.get(m.group(1), ""), fmt).strip()


def formatted(value, unit):
    if unit == "s":
        return f"{value * 1000:.1f} ms" if abs(value) < 1 else f"{value:.1f} s"
    if unit == "percentunit":
        return f"{value * 100:.1f} %"
    if unit == "ops":
        return f"{value:.1f}/s"
    return f"{value:g}" if value == int(value) else f"{value:.2f}"


def threshold_colour(value, field):
    colour = COLOURS[0]
    for step in field.get("thresholds", {}).get("steps", []):
        if step["value"] is None or value >= step["value"]:
            colour = {"green": COLOURS[0], "orange": COLOURS[3], "red": COLOURS[4]}.get(
                step["color"], step["color"])
    return colour


def mapped(value, field):
    for mapping in field.get("mappings", []):
        hit = mapping.get("options", {}).get(f"{value:g}")
        if hit:
            return hit["text"]
    return None


def no_data(ax):
    ax.text(0.5, 0.45, "No data", color=DIM, ha="center", va="center", fontsize=11,
            transform=ax.transAxes)


def draw_stat(ax, panel, series, field):
    """One tile per series, at most four a row: its last value, coloured by the thresholds."""
    ax.set_axis_off()
    tiles = [(legend(fmt, metric), points[-1][1]) for fmt, metric, points in series if points]
    if not tiles:
        no_data(ax)
        return
    across = min(len(tiles), 4)
    rows = (len(tiles) + across - 1) // across
    width, tall = 1 / across, 1 / rows
    for i, (name, value) in enumerate(tiles):
        x, y = (i % across) * width, 1 - (i // across + 1) * tall
        text = mapped(value, field) or formatted(value, field.get("unit", ""))
        colour = threshold_colour(value, field)
        ax.add_patch(plt.Rectangle((x + 0.01, y + 0.03 * rows), width - 0.02, tall - 0.06 * rows,
                                   transform=ax.transAxes, color=colour, alpha=0.18, lw=0))
        ax.text(x + width / 2, y + tall * 0.6, text, color=colour, ha="center", va="center",
                fontsize=15 if rows == 1 else 10, weight="bold", transform=ax.transAxes)
        ax.text(x + width / 2, y + tall * 0.2, name, color=DIM, ha="center", va="center",
                fontsize=7 if rows == 1 else 6.5, transform=ax.transAxes)


def draw_table(ax, panel, series, field):
    ax.set_axis_off()
    rows = [metric for _, metric, points in series if points]
    if not rows:
        no_data(ax)
        return
    columns = sorted({k for m in rows for k in m if k not in ("__name__", "job", "instance")})
    for r, metric in enumerate([dict(zip(columns, columns))] + rows):
        ax.text(0.02, 0.8 - r * 0.16, "   ".join(metric.get(c, "") for c in columns),
                color=DIM if r == 0 else TEXT, fontsize=8, transform=ax.transAxes)


def time_axis(ax, start, end):
    """Ticks on round times, six at most, across the run."""
    ax.set_xlim(datetime.datetime.fromtimestamp(start), datetime.datetime.fromtimestamp(end))
    every = next((s for s in (10, 15, 30, 60, 120, 300, 600) if (end - start) / s <= 6), 1800)
    ax.xaxis.set_major_locator(
        mdates.SecondLocator(bysecond=range(0, 60, every)) if every < 60
        else mdates.MinuteLocator(byminute=range(0, 60, every // 60)))
    ax.xaxis.set_major_formatter(mdates.DateFormatter("%H:%M:%S" if every < 60 else "%H:%M"))


def draw_timeseries(ax, panel, series, field):
    unit = field.get("unit", "")
    drawn = 0
    for i, (fmt, metric, points) in enumerate(series):
        if not points:
            continue
        times, values = zip(*points)
        scale = 100 if unit == "percentunit" else 1000 if unit == "s" and panel["title"] != \
            "Position" else 1
        ax.plot(times, [v * scale for v in values], color=COLOURS[i % len(COLOURS)], lw=1.3,
                label=legend(fmt, metric))
        drawn += 1
    if not drawn:
        no_data(ax)
    ax.set_facecolor(PANEL)
    ax.tick_params(colors=DIM, labelsize=7)
    ax.grid(color=EDGE, lw=0.6)
    for side in ax.spines.values():
        side.set_visible(False)
    label = {"percentunit": "%", "ops": "per second", "s": "ms"}.get(unit, "")
    if panel["title"] == "Position":
        label = "seconds"
    if label:
        ax.set_ylabel(label, color=DIM, fontsize=7)
    if drawn:
        # Under the plot, as Grafana puts it.
        ax.legend(loc="upper left", bbox_to_anchor=(-0.02, -0.1), fontsize=6.5, frameon=False,
                  labelcolor=TEXT, ncol=min(drawn, 4), handlelength=1.2, columnspacing=1.2)


def draw_bargauge(ax, panel, series, field):
    bars = sorted(((legend(fmt, metric), points[-1][1]) for fmt, metric, points in series
                   if points), key=lambda b: b[1])
    ax.set_facecolor(PANEL)
    for side in ax.spines.values():
        side.set_visible(False)
    if not bars:
        ax.set_axis_off()
        no_data(ax)
        return
    names, values = zip(*bars)
    ax.barh(range(len(bars)), values, color=COLOURS[0], height=0.7)
    ax.set_yticks(range(len(bars)), names, fontsize=7, color=TEXT)
    ax.tick_params(colors=DIM, labelsize=7)
    for y, v in enumerate(values):
        ax.text(v, y, f" {v:.1f}/s", color=TEXT, va="center", fontsize=7)
    ax.set_xlim(0, max(values) * 1.12)
    ax.grid(axis="x", color=EDGE, lw=0.6)


DRAW = {"stat": draw_stat, "table": draw_table, "timeseries": draw_timeseries,
        "bargauge": draw_bargauge}


def draw(dashboard, base, start, end, step):
    panels = dashboard["panels"]
    rows = max(p["gridPos"]["y"] + p["gridPos"]["h"] for p in panels)
    header = 50
    height = rows * ROW_PIXELS + header
    fig = plt.figure(figsize=(WIDTH_PIXELS / DPI, height / DPI), dpi=DPI, facecolor=PAGE)
    fig.text(0.01, 1 - 18 / height, dashboard["title"], color=TEXT, fontsize=13, va="center")
    fig.text(0.99, 1 - 18 / height, f"Link: All    {datetime.datetime.fromtimestamp(start):%H:%M}"
             f" to {datetime.datetime.fromtimestamp(end):%H:%M}", color=DIM, fontsize=9,
             ha="right", va="center")
    pad = 4  # pixels between panels
    for panel in panels:
        g = panel["gridPos"]
        left = g["x"] / GRID_COLUMNS * WIDTH_PIXELS + pad
        top = header + g["y"] * ROW_PIXELS + pad
        width = g["w"] / GRID_COLUMNS * WIDTH_PIXELS - 2 * pad
        tall = g["h"] * ROW_PIXELS - 2 * pad
        # The panel's frame and title, then its plot inside.
        frame = fig.add_axes([left / WIDTH_PIXELS, 1 - (top + tall) / height,
                              width / WIDTH_PIXELS, tall / height])
        frame.set_facecolor(PANEL)
        frame.set_xticks([])
        frame.set_yticks([])
        for side in frame.spines.values():
            side.set_color(EDGE)
        frame.text(8 / width, 1 - 13 / tall, panel["title"], color=TEXT, fontsize=8.5,
                   weight="bold", va="center", transform=frame.transAxes)
        series = []
        for target in panel["targets"]:
            for metric, points in query_range(base, target["expr"], start, end, step):
                series.append((target.get("legendFormat"), metric, points))
        field = panel.get("fieldConfig", {}).get("defaults", {})
        plotted = panel["type"] in ("timeseries", "bargauge")
        inner_left = left + (46 if plotted else 6) + (110 if panel["type"] == "bargauge" else 0)
        inner_top = top + 26
        inner_width = width - (inner_left - left) - (40 if panel["type"] == "bargauge" else 10)
        legend_lines = (len(series) + 3) // 4 if panel["type"] == "timeseries" else 0
        inner_tall = tall - 26 - (22 + 11 * legend_lines if panel["type"] == "timeseries" else 6)
        ax = fig.add_axes([inner_left / WIDTH_PIXELS, 1 - (inner_top + inner_tall) / height,
                           inner_width / WIDTH_PIXELS, inner_tall / height])
        DRAW[panel["type"]](ax, panel, series, field)
        if panel["type"] == "timeseries":
            time_axis(ax, start, end)
    fig.savefig(PICTURE, facecolor=PAGE)
    # A few dozen colours keep it small with no visible loss (Pillow comes with matplotlib).
    from PIL import Image
    with Image.open(PICTURE) as picture:
        small = picture.convert("RGB").quantize(colors=96, method=Image.Quantize.MEDIANCUT)
    small.save(PICTURE, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("programs", nargs="?", default=os.path.join(ROOT, "build", "src", "tools"))
    parser.add_argument("--seconds", type=int, default=180)
    args = parser.parse_args()
    if shutil.which("prometheus") is None:
        sys.exit("dashboard-picture: needs the prometheus program (Debian's prometheus)")
    with open(DASHBOARD) as f:
        dashboard = json.load(f)
    folder = tempfile.mkdtemp(prefix="kt1-dashboard-")
    run = Run(folder)
    try:
        targets = start_links(run, args.programs, args.seconds)
        base = start_prometheus(run, targets)
        start = time.time()
        print(f"dashboard-picture: {len(targets)} links scraped for {args.seconds} s ...")
        time.sleep(args.seconds)
        end = time.time()
        draw(dashboard, base, start, end, max(1, args.seconds // 150))
        print(f"dashboard-picture: wrote {os.path.relpath(PICTURE)}")
    finally:
        run.stop()
        shutil.rmtree(folder, ignore_errors=True)


main()
