#!/usr/bin/env python3
"""A tape machine written from the protocol's public description alone, on a pseudo-terminal:
a second opinion beside kt1sim for the probe's verdicts.

usage: plain_machine.py SECONDS [echo|frozen|baud]

echo: the port sends every byte back, as a two-wire adapter does; frozen: the position
never moves; baud: its answers arrive as a receiver set to the wrong baud rate reads them
(each bit pattern smeared into 80 or FE). Prints "port /dev/pts/N" once the port is open, answers commands until SECONDS have passed,
then ends. Frames: CMD-1 (group in the high nibble, data count in the low), CMD-2, data,
checksum = low 8 bits of the sum of the bytes before it. A command whose bytes stop for more
than 10 ms is answered Nak 80 (time-out), a bad checksum Nak 04, an unknown command Nak 01.
"""

import os
import select
import sys
import time
import tty

FPS = 25
ACK = bytes([0x10, 0x01])
USER_BITS = bytes([0x10, 0x32, 0x54, 0x76])


def frame(*body):
    body = bytes(body[0]) if len(body) == 1 and isinstance(body[0], (bytes, bytearray)) else bytes(body)
    return body + bytes([sum(body) & 0xFF])


def bcd(v):
    return (v // 10) << 4 | v % 10


def timecode(n):
    n = max(0, int(n))
    f, s = n % FPS, n // FPS
    return bytes([bcd(f), bcd(s % 60), bcd(s // 60 % 60), bcd(s // 3600 % 24)])


def frames_of(tc):
    def dec(b, mask):
        return ((b & mask) >> 4) * 10 + (b & 15)
    return ((dec(tc[3], 0x30) * 60 + dec(tc[2], 0x70)) * 60 + dec(tc[1], 0x70)) * FPS + dec(tc[0], 0x30)


class Tape:
    def __init__(self):
        self.position = float(frames_of(bytes([0, 0, 0, 1])))  # 01:00:00:00
        self.speed = 0.0       # play speeds, negative in reverse
        self.mode = "stop"     # stop, play, record, ff, rew, jog, var, shuttle, cue
        self.standby = True
        self.cued = False
        self.reverse = False
        self.target = None
        self.points = {0x10: None, 0x11: None}
        self.at = time.monotonic()

    def run(self):
        now = time.monotonic()
        dt, self.at = now - self.at, now
        if self.mode == "cue":
            step = 50 * FPS * dt
            gap = self.target - self.position
            if abs(gap) <= step:
                self.position, self.mode, self.speed, self.cued = self.target, "stop", 0.0, True
            else:
                self.position += step if gap > 0 else -step
        else:
            self.position += self.speed * FPS * dt

    def move(self, mode, speed):
        self.mode, self.speed, self.cued = mode, speed, False
        if speed:
            self.reverse = speed < 0
            self.standby = True

    def status(self):
        s = bytearray(16)
        s[1] |= {"play": 0x01, "record": 0x03, "ff": 0x04, "rew": 0x08, "stop": 0x20}.get(self.mode, 0)
        s[1] |= 0x80 if self.standby else 0
        s[2] |= 0x01 if self.cued else 0
        s[2] |= 0x04 if self.reverse and self.mode in ("jog", "var", "shuttle", "rew") else 0
        s[2] |= {"var": 0x08, "jog": 0x10, "shuttle": 0x20}.get(self.mode, 0)
        s[2] |= 0x80 if self.mode in ("play", "record") else 0
        s[3] |= (0x01 if self.points[0x10] is not None else 0) | (0x02 if self.points[0x11] is not None else 0)
        return bytes(s)


def speed_of(byte):
    return (byte / 64.0) ** 2 if byte else 0.0


FROZEN = False


def answer(tape, cmd):
    c1, c2, data = cmd[0], cmd[1], cmd[2:-1]
    tape.run()
    motion = {
        (0x20, 0x00): ("stop", 0.0), (0x20, 0x01): ("play", 1.0), (0x20, 0x02): ("record", 1.0),
        (0x20, 0x10): ("ff", 20.0), (0x20, 0x20): ("rew", -20.0),
    }
    if (c1, c2) in motion:
        tape.move(*motion[(c1, c2)])
        return frame(ACK)
    if c1 == 0x20 and c2 in (0x04, 0x05):
        tape.standby = c2 == 0x05
        return frame(ACK)
    if c1 == 0x20 and c2 in (0x64, 0x65):
        return frame(ACK)
    if c1 == 0x21 and c2 & 0x0F in (1, 2, 3) and c2 >> 4 in (1, 2):
        mode = {1: "jog", 2: "var", 3: "shuttle"}[c2 & 0x0F]
        speed = speed_of(data[0]) * (-1 if c2 >> 4 == 2 else 1)
        tape.move(mode, speed)
        return frame(ACK)
    if c1 == 0x24 and c2 == 0x31:
        tape.move("cue", 0.0)
        tape.target = frames_of(data)
        return frame(ACK)
    if c1 == 0x40 and c2 in (0x10, 0x11):
        tape.points[c2] = int(tape.position)
        return frame(ACK)
    if c1 == 0x00 and c2 == 0x11:
        return frame(0x12, 0x11, 0x21, 0x25)
    if c1 == 0x61 and c2 == 0x20:
        start, count = data[0] >> 4, data[0] & 0x0F
        return frame(bytes([0x70 | count, 0x20]) + tape.status()[start:start + count])
    if c1 == 0x61 and c2 == 0x0C:
        here = timecode(frames_of(bytes([0, 0, 0, 1])) if FROZEN else tape.position)
        replies = {0x01: 0x04, 0x02: 0x06, 0x04: 0x00, 0x08: 0x01, 0x03: 0x04}
        if data[0] in replies:
            tc = here if data[0] != 0x04 else timecode(0)
            return frame(bytes([0x74, replies[data[0]]]) + tc)
        if data[0] == 0x10:
            return frame(bytes([0x74, 0x05]) + USER_BITS)
        if data[0] == 0x11:
            return frame(bytes([0x78, 0x04]) + here + USER_BITS)
    if c1 == 0x61 and c2 == 0x0A and data[0] == 0x01:
        return frame(bytes([0x74, 0x08]) + timecode(tape.position))
    if c1 == 0x60 and c2 in (0x10, 0x11):
        p = tape.points[c2]
        return frame(bytes([0x74, c2]) + (timecode(p) if p is not None else bytes(4)))
    if c1 == 0x60 and c2 == 0x31:
        return frame(bytes([0x74, 0x31]) + timecode(5 * FPS))
    if c1 == 0x60 and c2 == 0x36:
        return frame(0x71, 0x36, 0x00)
    return frame(0x11, 0x12, 0x01)


def main():
    global FROZEN
    seconds = float(sys.argv[1])
    fault = sys.argv[2] if len(sys.argv) > 2 else ""
    FROZEN = fault == "frozen"
    master, slave = os.openpty()
    tty.setraw(master)
    print("port", os.ttyname(slave), flush=True)
    tape = Tape()
    pending = bytearray()
    last = 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.002)
        now = time.monotonic()
        if pending and now - last > 0.010:
            pending.clear()
            os.write(master, frame(0x11, 0x12, 0x80))
        if not ready:
            continue
        try:
            got = os.read(master, 256)
        except OSError:
            time.sleep(0.01)  # nobody has the port open yet
            continue
        last = now
        if fault == "echo":
            os.write(master, got)
        for b in got:
            pending.append(b)
            if len(pending) < (pending[0] & 0x0F) + 3:
                continue
            cmd = bytes(pending)
            pending.clear()
            reply = answer(tape, cmd) if sum(cmd[:-1]) & 0xFF == cmd[-1] else frame(0x11, 0x12, 0x04)
            time.sleep(0.002)
            if fault == "baud":
                reply = bytes(0xFE if b & 1 else 0x80 for b in reply)
            os.write(master, reply)


if __name__ == "__main__":
    main()
