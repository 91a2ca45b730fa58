#!/usr/bin/env python3
"""Writes the golden captures of the dialects, the same bytes on every run:

odetics.bin     a clip server's exchange: clip listing (first, next, none left), an event poll,
                clip times, a device ID, a preview preset, going live, play and a position.
odetics_ip.bin  the same bytes, each frame behind a 12-byte "s9p " envelope.
odetics_ext.bin the same frames enveloped, every other one as an extended frame (count F, a
                16-bit count after CMD-2), plus one extended frame of 20 data bytes.
amp.bin         an AMP server: playlist clear, loop and stop modes, a clip appended, skips,
                a seek by clips, a clip listing, play.
vdcp.bin        a VDCP server: play, stop, record, cue, port status, position and clip list,
                each with its answer.

Run from anywhere; the files land next to this script in captures/."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def frame(*b):
    b = list(b)
    return bytes(b + [sum(b) & 0xFF])


def ident(text):
    return list(text.encode("ascii"))


ACK = frame(0x10, 0x01)


def odetics():
    tc = [0x00, 0x00, 0x00, 0x10]
    return [
        frame(0xA0, 0x14), frame(0x88, 0x14, *ident("CLIP0001")),
        frame(0xA0, 0x15), frame(0x88, 0x14, *ident("CLIP0002")),
        frame(0xA0, 0x15), frame(0x80, 0x14),
        frame(0xB0, 0x00), frame(0x90, 0x00),
        frame(0xA8, 0x16, *ident("CLIP0001")), frame(0x88, 0x16, *tc, 0x00, 0x10, 0x00, 0x00),
        frame(0xA0, 0x21), frame(0x88, 0x21, *ident("SERVER01")),
        frame(0xA4, 0x04, *tc), ACK,
        frame(0xB8, 0x13, *ident("CAM A   ")), ACK,
        frame(0x20, 0x01), ACK,
        frame(0x61, 0x0C, 0x01), frame(0x74, 0x04, *tc),
    ]


def amp():
    name = ident("clip1")
    return [
        frame(0x20, 0x29), ACK,
        frame(0x41, 0x42, 0x01), ACK,
        frame(0x41, 0x44, 0x01), ACK,
        frame(0x4F, 0x16, 0x00, len(name), *name, 0, 0, 0, 0x10, 0, 0, 0x10, 0x10), ACK,
        frame(0xA1, 0x01, 0x02), ACK,
        frame(0x81, 0x03, 0xFF), ACK,
        frame(0xA0, 0x15), frame(0x88, 0x14, *ident("clip1   ")),
        frame(0x20, 0x01), ACK,
    ]


def vdcp_message(cmd1, cmd2, *data):
    body = [cmd1, cmd2, *data]
    return bytes([0x02, len(body), *body, (-sum(body)) & 0xFF])


def vdcp():
    v_ack = bytes([0x04])
    clip = ident("CLIP0001")
    return [
        vdcp_message(0x10, 0x01), v_ack,
        vdcp_message(0x10, 0x00), v_ack,
        vdcp_message(0xA0, 0x25, *clip, 0, 0, 0, 0x10, 0, 0, 0x10, 0x10), v_ack,
        vdcp_message(0x10, 0x02), v_ack,
        vdcp_message(0x30, 0x05, 0x01), vdcp_message(0x30, 0x85, 0x01, 0x04),
        vdcp_message(0x30, 0x06, 0x01), vdcp_message(0x30, 0x86, 0x01, 0, 0, 0, 0x10),
        vdcp_message(0x30, 0x11, 0x00), vdcp_message(0x30, 0x91, 0x00, 0x00, *clip),
        vdcp_message(0x20, 0x24), bytes([0x05, 0x01]),
    ]


def envelope(piece):
    return b"s9p " + struct.pack(">II", 12, len(piece)) + piece


def extended(piece):
    body = [piece[0] | 0x0F, piece[1], 0, len(piece) - 3, *piece[2:-1]]
    return bytes(body + [sum(body) & 0xFF])


def long_extended():
    body = [0xAF, 0x16, 0, 20, *ident("CLIP0001" * 2 + "LONG")]
    return bytes(body + [sum(body) & 0xFF])


def main():
    out = os.path.join(HERE, "captures")
    files = {
        "odetics.bin": b"".join(odetics()),
        "odetics_ip.bin": b"".join(envelope(p) for p in odetics()),
        "odetics_ext.bin": b"".join(
            envelope(extended(p) if i % 2 else p) for i, p in enumerate(odetics()))
        + envelope(long_extended()),
        "amp.bin": b"".join(amp()),
        "vdcp.bin": b"".join(vdcp()),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
