#!/usr/bin/env python3
"""Writes samples/session.bin: a short, realistic stretch of 9-pin link traffic as an
analyser interface copies it (controller commands and machine replies interleaved), with
some line noise and one command that gets no answer, then a tour of the vocabulary: at least
one named message of every command and reply group, the maker's extensions and the replies
that fill the service windows and the macro lamps."""

import os
import random


def frame(*b):
    b = list(b)
    return bytes(b + [sum(b) & 0xFF])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def tc(h, m, s, f):
    return [bcd(f), bcd(s), bcd(m), bcd(h)]


def vocabulary_tour():
    ack = frame(0x10, 0x01)
    out = bytearray()
    # Group 0 and its extensions; group 1 replies, the service windows' among them.
    out += frame(0x00, 0x0C) + ack                                   # Local Disable
    out += frame(0x01, 0xA0, 0x02) + frame(0x11, 0xA0, 0x02)         # Mcn status Rq / Mcn Status
    out += frame(0x02, 0xA0, 0x89, 0x02) + ack                       # C2C Play
    out += frame(0x03, 0xA0, 0x8B, 0x00, 0x1E) + ack                 # C2S Jog
    out += frame(0x01, 0xA3, 0xC3) + ack                             # VS Internal!
    out += frame(0x00, 0xB3) + frame(0x13, 0xB3, 0x24, 0x06, 0x11)   # Request Date / Version Date
    out += frame(0x02, 0xB4, 0x00, 0x40) + frame(0x12, 0xB4, 0x3A, 0x1F)  # data window slot 1
    out += frame(0x02, 0xB7, 0x00, 0x10) + frame(0x11, 0xB7, 0xC4)   # data window slot 3
    out += frame(0x01, 0xB5, 0x00) + frame(
        0x1C, 0xB5, *tc(1, 0, 10, 0), 0x03, 0x81, 0x05, 0x00, 0x01, 0xFE, 0x12, 0x34)
    out += frame(0x20, 0x0A) + frame(0x11, 0x12, 0x04)               # unlisted / Nak Checksum
    out += frame(0x20, 0x0A) + frame(0x11, 0x12, 0x05)               # ... / Nak
    # Transport and preset commands, sense requests and returns.
    out += frame(0x21, 0x13, 0x40) + ack                             # Shuttle Fwd
    out += frame(0x20, 0x82) + ack                                   # Memory Write St
    out += frame(0x40, 0x78) + ack                                   # Set Ofset
    out += frame(0x44, 0x04, *tc(10, 0, 0, 0)) + ack                 # TC-Gen Preset
    out += frame(0x61, 0x0C, 0x1E) + frame(0x74, 0x1E, 0x40, 0x20, 0x00, 0x10)  # drop frame
    out += frame(0x60, 0x10) + frame(0x74, 0x10, *tc(0, 59, 0, 0))   # Rq Record In / Record In
    out += frame(0x61, 0x0C, 0x04) + frame(0x74, 0x05, 0x11, 0x22, 0x33, 0x44)  # LTC USER
    out += frame(0x00, 0x11) + frame(0x12, 0x11, 0x20, 0x25)         # BVW-75 NTSC d
    out += frame(0x00, 0x11) + frame(0x14, 0x11, 0xF1, 0x1A, 0x00, 0xC1)  # MMR-8 PAL
    out += frame(0x60, 0xA2) + ack                                   # DD35 Make Clip
    # A status return from byte 4 on: record, edit and the edit-mode cell.
    out += frame(0x61, 0x20, 0x42) + frame(0x72, 0x20, 0x12, 0x20)
    # The maker's own requests and replies (groups 8 and 9).
    out += frame(0x80, 0x01) + frame(0x95, 0x01, *tc(10, 0, 0, 5), 0x03)  # QX Poz+Status, Play
    out += frame(0x80, 0x02) + frame(0x90, 0x02)                     # QX Stream 9
    # Groups A and E have no names.
    out += frame(0xA0, 0x05) + ack
    out += frame(0xE0, 0x01) + ack
    # Workstation track and macro messages (groups C and D).
    out += frame(0xC0, 0x26) + frame(0xD4, 0x26, 0x41, 0x75, 0x64, 0x31)  # Track Name
    out += frame(0xC0, 0x33) + frame(0xD1, 0x33, 0x0F)               # Mute Tally
    out += frame(0xC1, 0x4A, 0x01) + ack                             # PT Play with Audio
    out += frame(0xC1, 0x58, 0x07) + ack                             # Macro Key 7
    out += frame(0xC0, 0x59) + frame(0xD2, 0x59, 0x21, 0x80)         # Macro Tally
    return bytes(out)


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
    out += vocabulary_tour()
    out += frame(0x20, 0x00) + ack
    return bytes(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "session.bin"), "wb") as f:
        f.write(build())
