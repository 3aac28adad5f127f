#!/usr/bin/env python3
"""Writes a small XM module that never reaches the show's positions, for the tests of
how the demo and the capture end: one channel, no instruments, no sync cells, two
orders of one pattern. Usage: xm_fixture.py OUT ROWS [jump]. ROWS may be 0 (which
players read as 64) or more than an XM pattern holds; with "jump" the last row jumps
back to the first order (effect B00), so the song loops for ever without a last row."""
import struct
import sys

out, rows = sys.argv[1], int(sys.argv[2])
jump = len(sys.argv) > 3 and sys.argv[3] == "jump"
header = b"Extended Module: " + b"fixture".ljust(20, b"\0") + b"\x1a" + b"tests".ljust(20, b"\0")
# Version 1.04, header size, song length 2, restart 0, 1 channel, 1 pattern, 0
# instruments, linear frequencies, speed 6, 125 BPM (0.12 s a row), the order table.
header += struct.pack("<HI", 0x0104, 276) + struct.pack("<8H", 2, 0, 1, 1, 0, 1, 6, 125) + bytes(256)
# Packed empty cells; with "jump", a last cell carrying effect B (position jump) to order 0.
data = b"\x80" * (rows - 1) + bytes([0x98, 0x0B, 0x00]) if jump else b""
with open(out, "wb") as module:
    module.write(header + struct.pack("<IBHH", 9, 0, rows, len(data)) + data)
