#!/usr/bin/env python3
"""Writes the metafile fixtures beside this script: rect.wmf and rect.emf, each a 2:1 picture
whose left quarter is green and the rest red, drawn without outlines."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RED, GREEN = 0x0000FF, 0x00FF00  # COLORREF: 0x00BBGGRR


def wmf():
    def record(function, *params):
        return struct.pack("<IH", 3 + len(params), function) + struct.pack("<%dH" % len(params), *params)

    def brush(color):
        # style BS_SOLID, the colour as two words, hatch
        return record(0x02FC, 0, color & 0xFFFF, color >> 16, 0)

    body = b"".join([
        record(0x020B, 0, 0),  # window origin (y, x)
        record(0x020C, 50, 100),  # window extent (y, x)
        record(0x02FA, 5, 0, 0, 0, 0),  # a null pen
        record(0x012D, 0),
        brush(GREEN),
        record(0x012D, 1),
        record(0x041B, 50, 25, 0, 0),  # rectangle: bottom, right, top, left
        record(0x01F0, 1),  # delete the green brush
        brush(RED),
        record(0x012D, 1),
        record(0x041B, 50, 100, 0, 25),
        record(0x0000),
    ])
    words = 9 + len(body) // 2
    largest, at = 0, 0
    while at < len(body):
        (size,) = struct.unpack_from("<I", body, at)
        largest, at = max(largest, size), at + size * 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, largest, 0)
    fields = struct.pack("<IHhhhhH", 0x9AC6CDD7, 0, 0, 0, 100, 50, 100)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", fields):
        checksum ^= word
    placeable = fields + struct.pack("<IH", 0, checksum)
    return placeable + header + body


def emf():
    records = []

    def add(kind, payload):
        records.append(struct.pack("<II", kind, 8 + len(payload)) + payload)

    add(38, struct.pack("<IIiiI", 1, 5, 0, 0, 0))  # pen 1: PS_NULL
    add(37, struct.pack("<I", 1))
    add(39, struct.pack("<IIII", 2, 0, GREEN, 0))  # brush 2
    add(37, struct.pack("<I", 2))
    add(43, struct.pack("<iiii", 0, 0, 25, 50))
    add(39, struct.pack("<IIII", 3, 0, RED, 0))  # brush 3
    add(37, struct.pack("<I", 3))
    add(43, struct.pack("<iiii", 25, 0, 100, 50))
    add(14, struct.pack("<III", 0, 16, 20))
    body = b"".join(records)
    size = 88 + len(body)
    header = struct.pack("<II", 1, 88)
    header += struct.pack("<iiii", 0, 0, 99, 49)  # bounds in device pixels
    header += struct.pack("<iiii", 0, 0, 2500, 1250)  # frame in 0.01 mm
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, size, len(records) + 1, 4, 0, 0, 0, 0)
    header += struct.pack("<iiii", 1000, 1000, 250, 250)  # device pixels and millimetres
    assert len(header) == 88
    return header + body


if __name__ == "__main__":
    with open(os.path.join(HERE, "rect.wmf"), "wb") as f:
        f.write(wmf())
    with open(os.path.join(HERE, "rect.emf"), "wb") as f:
        f.write(emf())
