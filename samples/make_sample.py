#!/usr/bin/env python3
"""Writes samples/session.bin: a short, realistic stretch of 9-pin link traffic as an
analyser interface copies it (controller commands and machine replies interleaved), with
some line noise and one command that gets no answer."""

import os
import random


def frame(*b):
    b = list(b)
    return bytes(b + [sum(b) & 0xFF])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def tc(h, m, s, f):
    return [bcd(f), bcd(s), bcd(m), bcd(h)]


def build():
    rng = random.Random(9)
    out = bytearray()
    ack = frame(0x10, 0x01)
    # Device type: a PAL recorder.
    out += frame(0x00, 0x11) + frame(0x12, 0x11, 0x20, 0x24)
    # Remote control granted.
    out += frame(0x00, 0x1D) + ack
    status = [0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00]
    pos = 1 * 3600 * 25
    for step in range(40):
        h, rem = divmod(pos, 3600 * 25)
        m, rem = divmod(rem, 60 * 25)
        s, f = divmod(rem, 25)
        # Position poll, answered with LTC time.
        out += frame(0x61, 0x0C, 0x01) + frame(0x74, 0x04, *tc(h, m, s, f))
        if step % 5 == 0:
            out += frame(0x61, 0x20, 0x0F) + frame(0x7F, 0x20, *status)
        if step == 3:
            out += frame(0x20, 0x01) + ack  # Play
            status[1] = 0x01 | 0x80
        if step == 12:
            out += frame(0x44, 0x30, 0x0F, 0x03, 0x00, 0x00) + ack  # arm A1, A2, V
            out += frame(0x61, 0x30, 0x04) + frame(0x74, 0x30, 0x0F, 0x03, 0x00, 0x00)
        if step == 18:
            out += frame(0x20, 0x00) + ack  # Stop
            status[1] = 0x20 | 0x80
        if step == 22:
            out += frame(0x24, 0x31, *tc(1, 0, 10, 0)) + ack  # Locate
        if step == 27:
            out += frame(0x20, 0x01)  # Play, whose acknowledge was lost
        if step in (8, 25, 33):
            out += bytes(rng.randrange(0x80, 0x100) for _ in range(3))  # noise
        if step == 30:
            out += frame(0x20, 0x10) + ack  # Fast forward
        pos += 5 if step < 18 else 0
    out += frame(0x20, 0x00) + ack
    return bytes(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "session.bin"), "wb") as f:
        f.write(build())
