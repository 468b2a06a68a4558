#!/usr/bin/env python3
"""Packs square 32-bit RGBA PNGs into one ICO file whose images are stored as PNG (stdlib only).

Usage: pack_ico.py OUT.ico IN.png...
"""
import struct
import sys
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6


def png_size(data, name):
    """Width and height of an 8-bit RGBA PNG; anything else is refused."""
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError(f"{name}: not a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or colour != RGBA:
        raise ValueError(f"{name}: not 8-bit RGBA (depth {depth}, colour type {colour})")
    if width != height or not 1 <= width <= 256:
        raise ValueError(f"{name}: {width}x{height} is not a square of at most 256 pixels")
    return width


def pack(images):
    """The ICO bytes for a list of PNG byte strings, in the order given."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for data, size in images:
        # 256 is written as 0 in the one-byte size fields.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    images = []
    for name in argv[2:]:
        data = Path(name).read_bytes()
        images.append((data, png_size(data, name)))
    images.sort(key=lambda image: image[1])
    out = Path(argv[1])
    tmp = out.with_suffix(out.suffix + ".tmp")
    tmp.write_bytes(pack(images))
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except ValueError as error:
        print(f"pack_ico: {error}", file=sys.stderr)
        sys.exit(1)
