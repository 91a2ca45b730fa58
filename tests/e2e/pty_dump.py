"""kt1dump reading a pseudo-terminal for a test: started, waited for until it has set the line
up, and ended once its output shows what the test sent."""

import os
import pty
import signal
import subprocess
import sys
import termios
import time


class PtyDump:
    def __init__(self, kt1dump, *options):
        self.master, slave = pty.openpty()
        # --seconds only bounds the run: it ends once the test has seen what it needs.
        self.proc = subprocess.Popen([kt1dump, "--serial", os.ttyname(slave), "--seconds", "30",
                                      *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # It has set the port up (it asks for parity marks) and reads it from then on.
        deadline = time.monotonic() + 20
        while not termios.tcgetattr(self.master)[0] & termios.PARMRK:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                print("kt1dump never set the serial line up")
                sys.exit(1)
            time.sleep(0.01)

    def write(self, hex_bytes):
        os.write(self.master, bytes.fromhex(hex_bytes))

    def finish(self, done):
        """Reads lines until done(output so far) holds, then ends kt1dump as Ctrl+C would:
        (status, all its output, its standard error)."""
        seen = b""
        while not done(seen):
            line = self.proc.stdout.readline()
            if not line:
                break
            seen += line
        self.proc.send_signal(signal.SIGTERM)
        out, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, seen + out, err
