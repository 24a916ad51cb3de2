#!/usr/bin/env python3
"""Writes the toolkit tests' fixture pictures (small PNG strips with known
colours, so drawn pixels can be checked exactly) and the resource script that
embeds them:  make_ui_fixtures.py <output folder>"""
import os
import struct
import sys
import zlib

# Fixture resource ids and their pixels; the tests know the same colours.
STRIP3_FRAMES = [((255, 0, 0), (128, 0, 0)), ((0, 255, 0), (0, 128, 0)), ((0, 0, 255), (0, 0, 128))]
CHECK8_FRAMES = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
                 (255, 0, 255), (0, 255, 255), (128, 64, 0), (0, 64, 128)]
NINE_REGIONS = [[(200, 0, 0), (0, 200, 0), (0, 0, 200)],
                [(200, 200, 0), (200, 0, 200), (0, 200, 200)],
                [(100, 50, 0), (0, 100, 50), (50, 0, 100)]]


def png(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) + b"\xff" for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def strip3(x, y):
    frame, column = divmod(x, 20)
    wide, narrow = STRIP3_FRAMES[frame]
    return wide if column < 5 else narrow


FIXTURES = {
    901: ("strip3.png", 60, 8, strip3),
    902: ("check8.png", 48, 6, lambda x, y: CHECK8_FRAMES[x // 6]),
    903: ("nine.png", 30, 30, lambda x, y: NINE_REGIONS[y // 10][x // 10]),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = []
    for rid, (name, width, height, pixel) in sorted(FIXTURES.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(width, height, pixel))
        lines.append('%d PNG "%s"' % (rid, os.path.join(out, name).replace("\\", "/")))
    script = "LANGUAGE 4, 2\n" + "\n".join(lines) + "\n"  # LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED (2052)
    path = os.path.join(out, "ui_fixtures.rc")
    if not os.path.exists(path) or open(path).read() != script:
        with open(path, "w") as f:
            f.write(script)


if __name__ == "__main__":
    main()
