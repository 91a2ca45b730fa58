#!/usr/bin/env python3
"""Writes two of the golden captures, the same bytes on every run:

vocabulary.bin  every code of every name table, in its own group, with a fitting answer;
                unlisted codes in all sixteen groups; long frames of every group; the maker's
                extension sub-commands and tallies; key names; a spread of device types.
drop_frame.bin  an NTSC machine at 29.97 frames per second in drop-frame timecode, polled
                every frame across minute boundaries (where frames 00 and 01 are skipped,
                except every tenth minute), with status returns, a stop and a locate.

The vocabulary is read from the engine's name tables, so a capture made after a table grows
covers the new codes. Run from anywhere; the files land next to this script in captures/."""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PROTOCOL = os.path.join(ROOT, "src", "engine", "protocol")


def frame(*b):
    b = list(b)
    return bytes(b + [sum(b) & 0xFF])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def read_tables():
    """Table name -> list of codes, in source order, for every makeNameTable in the protocol."""
    tables = {}
    symbols = {}
    texts = {}
    for name in sorted(os.listdir(PROTOCOL)):
        if name.endswith((".cpp", ".h")):
            with open(os.path.join(PROTOCOL, name)) as f:
                texts[name] = f.read()
    for text in texts.values():
        for sym, value in re.findall(r"constexpr uint8_t (k\w+) = (0x[0-9A-Fa-f]+);", text):
            symbols[sym] = int(value, 16)
    for name, text in texts.items():
        for table, body in re.findall(
                r"constexpr auto (k\w+) = makeNameTable(?:<[^>]*>)?\(\{(.*?)\}\);", text, re.S):
            codes = []
            for code in re.findall(r"\{\s*(0x[0-9A-Fa-f]+|k\w+)\s*,", body):
                codes.append(int(code, 16) if code.startswith("0x") else symbols[code])
            tables[name.split(".")[0] + ":" + table] = codes
    return tables


ACK = frame(0x10, 0x01)


def vocabulary():
    t = read_tables()
    out = bytearray()

    def cmd(group, code, *data):
        return frame((group << 4) | len(data), code, *data)

    # Commands of the six command groups, each answered by an acknowledge.
    for group, table in ((0x0, "kGroup0"), (0x2, "kGroup2"), (0x4, "kGroup4"),
                         (0x6, "kGroup6"), (0x8, "kGroup8"), (0xC, "kGroupC")):
        for i, code in enumerate(t["command_names:" + table]):
            data = [(code * 7 + i) & 0xFF for _ in range(i % 4)]
            out += cmd(group, code, *data) + ACK
    for code in t["command_names:kTimeSense"] + [0x08]:
        out += cmd(0x6, 0x0C, code) + frame(0x74, 0x04, 0x12, 0x34, 0x56, 0x01)
    for code in t["command_names:kStreamerNames"]:
        out += cmd(0x0, 0xA3, 0xB0 + code) + ACK
    out += cmd(0x0, 0xA3, 0xEF) + ACK
    for code in t["command_names:kPlayModes"] + [0x02]:
        out += cmd(0xC, 0x4A, code) + ACK
    for key in (0, 1, 7, 12, 99, 255):
        out += cmd(0xC, 0x58, key) + ACK
    # The maker's extension family: every sub-command, the key-passing ones with a spread of
    # keys, and every tally.
    for code in t["extension_names:kCommands"] + [0xFF]:
        out += cmd(0x0, 0xA0, code, 0x05, 0x21) + ACK
    keys = t["extension_names:kKeyNameTable"]
    for key in keys[::3] + [0xFE]:
        out += cmd(0x0, 0xA0, 0x89, key) + ACK
        out += cmd(0x0, 0xA0, 0x8B, 0x00, key) + ACK
    for code in t["extension_names:kTallies"] + [0xFF]:
        out += cmd(0x0, 0xA0, code) + frame(0x13, 0xA0, code, 0x10, 0x20)
    # Replies of the four reply groups, each after a request that expects it.
    for group, table in ((0x1, "kGroup1"), (0x7, "kGroup7"), (0x9, "kGroup9"),
                         (0xD, "kGroupD")):
        for i, code in enumerate(t["reply_names:" + table]):
            data = [(code * 5 + i * 3) & 0xFF for _ in range((i % 4) + 1)]
            out += cmd(0x6, 0x10) + frame((group << 4) | len(data), code, *data)
    for reason in t["reply_names:kNakReasons"] + [0x03, 0x00]:
        out += cmd(0x2, 0x0A) + frame(0x11, 0x12, reason)
    for state in t["reply_names:kQxTransport"] + [0xEE]:
        out += cmd(0x8, 0x01) + frame(0x95, 0x01, 0x05, 0x00, 0x00, 0x10, state)
    # Device types: every eighth model in each standard, the family told apart by DATA-4,
    # an unknown one and the three-byte form.
    models = t["device_types:kModels"]
    for i, key in enumerate(models[::8]):
        d1 = ((key >> 8) << 4) | (i % 3)
        out += cmd(0x0, 0x11) + frame(0x12, 0x11, d1, key & 0xFF)
    for sub in t["device_types:kSubModels"] + [0x00]:
        out += cmd(0x0, 0x11) + frame(0x14, 0x11, 0xF1, 0x1A, 0x00, sub)
    out += cmd(0x0, 0x11) + frame(0x12, 0x11, 0xE0, 0xEE)
    out += cmd(0x0, 0x11) + frame(0x13, 0x11, 0x20, 0x25, 0x01)
    # Every group with codes no table lists, short and long, so the unknown paths and the
    # tables' hidden rows show too.
    for group in range(16):
        for code in (0x03, 0x7E, 0xFD):
            out += cmd(group, code, group)
        out += frame((group << 4) | 0x0C, 0x55, *range(group, group + 12))
    # Status returns with every byte set in turn, from byte 0 and from further in.
    for start in (0, 4, 9):
        for bit in range(8):
            status = [(1 << bit) ^ (i * 17 & 0xFF) for i in range(15 - start)]
            out += cmd(0x6, 0x20, (start << 4) | (15 - start))
            out += frame(0x70 | (15 - start), 0x20, *status)
    # Track arming: the command in each length and its tally.
    for n in (1, 2, 3, 4):
        out += cmd(0x4, 0x30, *range(0x0F, 0x0F + n)) + ACK
        out += cmd(0x6, 0x30, n) + frame(0x70 | n, 0x30, *range(0x03, 0x03 + n))
    # Commands that get no answer, nine in a row.
    for i in range(9):
        out += cmd(0x6, 0x0C, 0x01)
    out += ACK
    return bytes(out)


def drop_frame_timecode(n):
    """Frame count n (from 00:00:00;00) as hours, minutes, seconds, frames in 29.97 drop."""
    per10 = 17982
    per1 = 1798
    tens, rem = divmod(n, per10)
    if rem > 1:
        n += 18 * tens + 2 * ((rem - 2) // per1)
    else:
        n += 18 * tens
    f = n % 30
    s = (n // 30) % 60
    m = (n // 1800) % 60
    h = n // 108000
    return h, m, s, f


def drop_frame():
    out = bytearray()
    # An NTSC machine (standard 0): its type is named once a drop-frame position was seen.
    out += frame(0x00, 0x11) + frame(0x12, 0x11, 0x20, 0x25)
    out += frame(0x00, 0x1D) + ACK
    status = [0x00, 0x81] + [0x00] * 13
    out += frame(0x20, 0x01) + ACK  # Play
    # Across 00:59:59;xx into 01:00 (the tenth minute keeps its frames), then across
    # 01:00:59;29 into 01:01:00;02 and 01:01:59;29 into 01:02:00;02.
    starts = [107892 - 12, 107892 + 1798 - 10, 107892 + 2 * 1798 - 6]
    for k, start in enumerate(starts):
        for n in range(start, start + 20):
            h, m, s, f = drop_frame_timecode(n)
            source = (0x01, 0x04) if n % 3 else (0x02, 0x06)  # LTC, some VITC
            # DATA-1 bit 6 marks drop-frame timecode.
            out += frame(0x61, 0x0C, source[0])
            out += frame(0x74, source[1], bcd(f) | 0x40, bcd(s), bcd(m), bcd(h))
            if n % 10 == 0:
                out += frame(0x61, 0x20, 0x0F) + frame(0x7F, 0x20, *status)
        out += frame(0x00, 0x11) + frame(0x12, 0x11, 0x20, 0x25)
        if k == 1:
            out += frame(0x20, 0x00) + ACK  # Stop
            status[1] = 0xA0
            out += frame(0x24, 0x31, 0x02, 0x00, 0x02, 0x01) + ACK  # Locate 01:02:00;02
            status[1] = 0x81
    # Timer positions and a user-bits reply at the end, and the non-drop type reply after a
    # non-drop position.
    out += frame(0x61, 0x0C, 0x04) + frame(0x74, 0x00, 0x01, 0x02, 0x03, 0x00)
    out += frame(0x00, 0x11) + frame(0x12, 0x11, 0x20, 0x25)
    out += frame(0x20, 0x00) + ACK
    return bytes(out)


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "captures"), exist_ok=True)
    for name, data in (("vocabulary.bin", vocabulary()), ("drop_frame.bin", drop_frame())):
        with open(os.path.join(HERE, "captures", name), "wb") as f:
            f.write(data)
