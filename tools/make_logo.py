#!/usr/bin/env python3
"""Renders the application logo as PNGs (stdlib only): a green disc with a white "V" of two
rounded strokes over a small dot, the two devices and the link between them."""
import math
import struct
import sys
import zlib
from pathlib import Path

GREEN = (0x07, 0xC1, 0x60)
SIZES = (16, 24, 32, 48, 64, 128, 256)


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def coverage(d, aa):
    # d < 0 inside; a one-pixel ramp gives smooth edges at every size
    return max(0.0, min(1.0, 0.5 - d / aa))


def render(size):
    aa = 2.0 / size
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            u = (x + 0.5) / size * 2 - 1
            v = (y + 0.5) / size * 2 - 1
            disc = coverage(math.hypot(u, v) - 0.98, aa)
            stroke = 0.13
            d = min(seg_dist(u, v, -0.46, -0.38, 0.0, 0.42),
                    seg_dist(u, v, 0.46, -0.38, 0.0, 0.42)) - stroke
            dot = math.hypot(u, v + 0.30) - 0.12
            white = max(coverage(d, aa), coverage(dot, aa))
            r, g, b = (round(c + (255 - c) * white) for c in GREEN)
            row += bytes((r, g, b, round(255 * disc)))
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(w, h, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent.parent / "assets/img")
    out.mkdir(parents=True, exist_ok=True)
    for s in SIZES:
        (out / f"logo-{s}.png").write_bytes(render(s))


if __name__ == "__main__":
    main()
