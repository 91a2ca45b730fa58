"""What the Python end-to-end tests share: failing with a message, waiting for a program's
line in its log."""

import re
import sys
import time


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(path, pattern, seconds):
    """The first match of `pattern` in the file at `path`, waited for up to `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open(path, encoding="utf-8", errors="replace") as f:
            m = re.search(pattern, f.read())
        if m:
            return m
        time.sleep(0.05)
    fail(f"{pattern} never appeared in {path} within {seconds} s")
