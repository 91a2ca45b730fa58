#!/usr/bin/env python3
"""Every shell example in README.md and docs/ runs as written.

usage: examples_test.py SOURCE_DIR PROGRAM_DIR BUILD_DIR

A fenced block whose info string starts with sh, bash or shell must say what it needs after
the language, and is then treated so:
  run       run with bash (-e, pipefail) in a scratch folder, the programs on PATH; it must
            end by itself, background jobs included, with status 0 within 60 s
  window    a program with a window: run under Qt's offscreen platform; it must still be
            running after 4 s (or have ended with status 0), then it is stopped
  hardware  needs a serial adapter, a real link or another program: only its syntax is checked
  build     builds or installs the project: only its syntax is checked (the build does the rest)
A block without a language whose lines start like a command (kt1, kt1dump, kt1sim, bash,
cmake ...) fails: every command example says what it needs. Output is shown in `text` blocks;
a `text output` block right after a `run` block is what that block prints, line for line.
The blocks of one page run in order in one folder, so a later block may use an earlier one's
files. The scratch folder links the source tree's top-level entries and `build` (the build
tree), so `samples/session.bin` and `build/src/tools/kt1dump` resolve as in a checkout.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARKS = ("run", "window", "hardware", "build")
FENCE = re.compile(r"^(\s*)(```|~~~)\s*(\S*)\s*(.*)$")
# A line of an unmarked block that starts like a command: such a block must be marked too.
COMMAND = re.compile(r"^\s*(\S*/)?(kt1|kt1dump|kt1sim|bash|cmake|sudo|python3|wireshark|tshark|stty|od)( |$)")


def blocks(path):
    """(line, language, marks, text) of each fenced block."""
    found, lines, i = [], open(path, encoding="utf-8").read().splitlines(), 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, lang, rest = m.groups()
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        found.append((start, lang, rest.split(), "\n".join(body) + "\n"))
        i += 1
    return found


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        time.sleep(0.3)
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def run_block(text, mark, folder, env):
    script = "set -e -o pipefail\n" + text + "wait\n"
    proc = subprocess.Popen(["bash", "-c", script], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            start_new_session=True)
    limit = 60 if mark == "run" else 4
    try:
        out, _ = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        stop(proc)
        out = proc.stdout.read() if proc.stdout else ""
        if mark == "window":
            return None, out
        return f"still running after {limit} s\n{out}", out
    stop(proc)  # whatever it left behind in its session
    if proc.returncode != 0:
        return f"exit status {proc.returncode}\n{out}", out
    return None, out


def scratch(source, build):
    folder = tempfile.mkdtemp(prefix="kt1-examples-")
    for entry in os.listdir(source):
        if entry not in (".git", "build") and not entry.startswith("build-"):
            os.symlink(os.path.join(source, entry), os.path.join(folder, entry))
    os.symlink(build, os.path.join(folder, "build"))
    os.makedirs(os.path.join(folder, "home"))
    return folder


def main():
    source, programs, build = (os.path.abspath(p) for p in sys.argv[1:4])
    pages = [os.path.join(source, "README.md")] + sorted(
        glob.glob(os.path.join(source, "docs", "**", "*.md"), recursive=True))
    failures, ran, checked = [], 0, 0
    for page in pages:
        name = os.path.relpath(page, source)
        folder = scratch(source, build)
        env = dict(os.environ, PATH=programs + os.pathsep + os.environ["PATH"],
                   HOME=os.path.join(folder, "home"), QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        printed = None  # what the last run block printed, for a `text output` block after it
        try:
            for line, lang, marks, text in blocks(page):
                if lang == "text" and "output" in marks:
                    want = [l.rstrip() for l in text.splitlines()]
                    got = None if printed is None else [l.rstrip() for l in printed.splitlines()]
                    if got != want:
                        failures.append(f"{name}:{line}: the page shows\n" + "\n".join(want) +
                                        "\n--- the block before it printed:\n" +
                                        ("(no run block before it)" if got is None
                                         else "\n".join(got)))
                    printed = None
                    continue
                printed = None
                if not lang and any(COMMAND.match(l) for l in text.splitlines()):
                    failures.append(f"{name}:{line}: a command example without 'sh' and a mark")
                    continue
                if lang not in ("sh", "bash", "shell"):
                    continue
                mark = next((m for m in marks if m in MARKS), None)
                where = f"{name}:{line}"
                if mark is None:
                    failures.append(f"{where}: a shell example marked none of {', '.join(MARKS)}")
                    continue
                syntax = subprocess.run(["bash", "-n", "-c", text], capture_output=True,
                                        text=True)
                if syntax.returncode != 0:
                    failures.append(f"{where}: {syntax.stderr.strip()}")
                    continue
                checked += 1
                if mark in ("hardware", "build"):
                    continue
                ran += 1
                problem, printed = run_block(text, mark, folder, env)
                if problem:
                    failures.append(f"{where} ({mark}): {problem.strip()}\n--- the example:\n"
                                    f"{text}---")
                else:
                    print(f"ok {where} ({mark})")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED " + f)
    print(f"{checked} examples checked, {ran} run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
