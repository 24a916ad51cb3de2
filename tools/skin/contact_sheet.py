#!/usr/bin/env python3
"""Lays the rasterised skin out on one page for people to look at.

    contact_sheet.py TABLE PNG_DIR OUT.png [--montage PATH] [--convert PATH]

Each picture is labelled with its id, size and frame count. Strips are cut into their frames as the program cuts them
(width // frames each) and shown with a gap between frames, so every state can be seen; small parts are enlarged
with whole pixels (the label says by how much) so their edges can be judged. The page is a mid grey so that white
cards and the white glyphs meant for the header band both show.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_skin import png_size, read_table  # noqa: E402

PAGE = "#9AA4B2"
LABEL_FONT = "WenQuanYi Micro Hei"
FRAME_GAP = 6
ROW_WIDTH = 1800
MIN_TILE_WIDTH = 240


def label_font_file():
    """ImageMagick wants a font file for labels; the skin's own font is installed for the pictures anyway."""
    try:
        found = subprocess.run(["fc-match", "-f", "%{file}", LABEL_FONT], capture_output=True, text=True).stdout
    except OSError:
        return None
    return found if found and os.path.isfile(found) else None


def enlargement(pic):
    frame_width = pic["width"] // pic["frames"]
    largest = max(frame_width, pic["height"])
    return 4 if largest <= 30 else 2 if largest <= 110 else 1


def shown_picture(tools, pic, png, work):
    """The picture as shown: frames spread apart, small parts enlarged."""
    frame_width = pic["width"] // pic["frames"]
    scale = enlargement(pic)
    out = os.path.join(work, f"{pic['id']}-shown.png")
    cmd = [tools.convert]
    for i in range(pic["frames"]):
        cmd += ["(", png, "-crop", f"{frame_width}x{pic['height']}+{i * frame_width}+0", "+repage",
                "-background", "none", "-gravity", "west", "-extent",
                f"{frame_width + (FRAME_GAP if i < pic['frames'] - 1 else 0)}x{pic['height']}", ")"]
    cmd += ["-background", "none", "+append", "-filter", "point", "-resize", f"{scale * 100}%"]
    # Room for the label under narrow pictures.
    shown_width = (pic["frames"] * frame_width + (pic["frames"] - 1) * FRAME_GAP) * scale
    if shown_width < MIN_TILE_WIDTH:
        cmd += ["-gravity", "center", "-extent", f"{MIN_TILE_WIDTH}x{pic['height'] * scale}"]
    cmd.append(out)
    subprocess.run(cmd, check=True)
    return out, scale


def labelled_tile(tools, pic, png, work, font):
    shown, scale = shown_picture(tools, pic, png, work)
    label = f"{pic['id']}  {pic['width']}x{pic['height']}"
    if pic["frames"] > 1:
        label += f"  {pic['frames']} frames of {pic['width'] // pic['frames']}"
    if scale > 1:
        label += f"  (shown x{scale})"
    out = os.path.join(work, f"{pic['id']}-tile.png")
    cmd = [tools.montage, "-background", PAGE, "-fill", "#111111", "-pointsize", "14", "-geometry", "+14+10",
           "-label", label, shown, "-depth", "8", out]
    if font:
        cmd[1:1] = ["-font", font]
    subprocess.run(cmd, check=True)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("png_dir")
    parser.add_argument("out")
    parser.add_argument("--montage", default="montage")
    parser.add_argument("--convert", default="convert")
    tools = parser.parse_args()

    table = read_table(tools.table)
    font = label_font_file()
    with tempfile.TemporaryDirectory() as work:
        # Shelf packing in table order: a new row whenever the current one would grow past ROW_WIDTH.
        rows, row, row_width = [], [], 0
        for pic in table:
            tile = labelled_tile(tools, pic, os.path.join(tools.png_dir, f"{pic['id']}.png"), work, font)
            width, _ = png_size(tile)
            if row and row_width + width > ROW_WIDTH:
                rows.append(row)
                row, row_width = [], 0
            row.append(tile)
            row_width += width
        if row:
            rows.append(row)

        row_files = []
        for index, tiles in enumerate(rows):
            row_files.append(os.path.join(work, f"row-{index}.png"))
            subprocess.run([tools.convert, "-background", PAGE, "-gravity", "north", *tiles, "+append",
                            row_files[-1]], check=True)
        subprocess.run([tools.convert, "-background", PAGE, "-gravity", "west", *row_files, "-append",
                        "+repage", "-depth", "8", tools.out], check=True)


if __name__ == "__main__":
    main()
