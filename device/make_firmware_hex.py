#!/usr/bin/env python3
"""Writes kvtarlok_firmware.hex, the project's placeholder controller program.

No board is attached to this project, so the controller program that a real
board supplies is replaced by one of our own with the same form: 122 data
records of 1 to 16 bytes, 1891 data bytes, ascending load addresses from
0x0000 up to a last record at 0x07F7, then the end-of-file record. The
simulated board recognises it by comparing its RAM with this file; it never
runs the code. Run it again only to change the image:
    python3 make_firmware_hex.py > kvtarlok_firmware.hex
"""

import sys

MAIN = 0x0080


def program():
    """(address, bytes) segments, in ascending order."""
    segs = []
    segs.append((0x0000, bytes([0x02, MAIN >> 8, MAIN & 0xFF])))  # reset vector: LJMP main
    segs.append((0x0003, bytes([0x02, 0x07, 0xD0])))              # external interrupt 0: LJMP isr
    segs.append((0x000B, bytes([0x02, 0x07, 0xD0])))              # timer 0: LJMP isr
    # main: disable interrupts, then idle for ever (SJMP $); the rest of the
    # block is a text signature and a deterministic table.
    body = bytearray([0xC2, 0xAF, 0x80, 0xFE])
    body += b"Tarlok placeholder controller program (not a working firmware) "
    x = 0x2F6B
    while len(body) < 117 * 16:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        body.append((x >> 16) & 0xFF)
    segs.append((MAIN, bytes(body)))
    segs.append((0x07D0, bytes([0xC0, 0xE0, 0xD0, 0xE0, 0x32, 0x00, 0x00, 0x00, 0x00])))  # isr: PUSH ACC, POP ACC, RETI
    segs.append((0x07F7, bytes([0x01])))  # image version byte
    return segs


def record(addr, data, rtype=0):
    raw = bytes([len(data), addr >> 8, addr & 0xFF, rtype]) + data
    check = (-sum(raw)) & 0xFF
    return ":" + raw.hex().upper() + "%02X" % check


def main():
    lines = []
    for addr, data in program():
        for off in range(0, len(data), 16):
            lines.append(record(addr + off, data[off:off + 16]))
    assert len(lines) == 122, len(lines)
    assert sum(int(l[1:3], 16) for l in lines) == 1891
    lines.append(record(0, b"", 1))
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
