#!/usr/bin/env python3
"""Stand-in pictures for the toolkit gallery under the skin's ids (same sizes
and frame counts), drawn with ImageMagick, and the resource script embedding
them:  make_gallery_pictures.py <output folder>"""
import os
import subprocess
import sys

BLUE, LIGHT, DARK, GREY = "#4C9BFF", "#6FB0FF", "#2F7FE0", "#CCCCCC"


def frame(w, h, *draw):
    return ["(", "-size", "%dx%d" % (w, h), "xc:none", *draw, ")"]


def rounded(fill, w, h, r, stroke=None):
    return ["-fill", fill, "-stroke", stroke or fill, "-draw", "roundrectangle 0,0,%d,%d,%d,%d" % (w - 1, h - 1, r, r)]


def make(path, *frames):
    subprocess.run(["convert", *[a for f in frames for a in f], "+append", "+repage", "PNG32:" + path], check=True)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    p = lambda rid: os.path.join(out, "%d.png" % rid)
    # 323: solve button, 3 frames of 96x32 (normal, hover, pressed).
    make(p(323), *[frame(96, 32, *rounded(c, 96, 32, 6)) for c in (BLUE, LIGHT, DARK)])
    # 301: close button, 3 frames of 18x18.
    cross = ["-stroke", "#FFFFFF", "-strokewidth", "2", "-draw", "line 4,4 13,13", "-draw", "line 13,4 4,13"]
    make(p(301), frame(18, 18, *cross), frame(18, 18, "-fill", "#FFFFFF50", "-draw", "circle 9,9 9,0", *cross),
         frame(18, 18, "-fill", "#00000050", "-draw", "circle 9,9 9,0", *cross))
    # 239: check box, 8 frames of 18x18: unchecked normal, hover, pressed, disabled, then checked.
    tick = ["-fill", "none", "-stroke", "#FFFFFF", "-strokewidth", "2", "-draw", "polyline 4,9 8,13 14,5"]
    box = lambda fill, stroke: ["-fill", fill, "-stroke", stroke, "-draw", "roundrectangle 1,1 16,16 3,3"]
    make(p(239), *[frame(18, 18, *box("#FFFFFF", s)) for s in ("#BBBBBB", BLUE, DARK)],
         frame(18, 18, *box("#EEEEEE", "#DDDDDD")),
         *[frame(18, 18, *box(c, c), *tick) for c in (BLUE, LIGHT, DARK, GREY)])
    # 247 and 248: progress background and bar, 489x23.
    make(p(247), frame(489, 23, *rounded("#E8EEF5", 489, 23, 11)))
    make(p(248), frame(489, 23, *rounded(BLUE, 489, 23, 11)))
    # 252: an icon, 60x60.
    make(p(252), frame(60, 60, "-fill", "#FFC44C", "-draw", "circle 30,30 30,4", "-fill", "#FFFFFF",
                       "-draw", "circle 30,30 30,18"))
    # 246: a frame drawn in nine parts, 10x30.
    make(p(246), frame(10, 30, *rounded(BLUE, 10, 30, 4), "-fill", "#FFFFFF", "-draw", "rectangle 2,4 7,25"))
    # 244 and 305: window backgrounds (542x255, 542x468): a white card with a
    # soft gradient band and a transparent margin.
    for rid, h in ((244, 255), (305, 468)):
        make(p(rid), frame(542, h, "-fill", "#FFFFFF", "-draw", "roundrectangle 4,4 537,%d 8,8" % (h - 5),
                           "(", "-size", "534x110", "gradient:#4C9BFF-#8FC3FF", ")",
                           "-geometry", "+4+4", "-composite"))
    ids = (239, 244, 246, 247, 248, 252, 301, 305, 323)
    script = "LANGUAGE 4, 2\n" + "".join('%d PNG "%s"\n' % (i, p(i)) for i in ids)
    with open(os.path.join(out, "gallery_pictures.rc"), "w") as f:
        f.write(script)


if __name__ == "__main__":
    main()
