#!/usr/bin/env python3
"""Writes the uninstaller's skin: one SVG per picture of resources/skin/skin.csv.

The SVG files in resources/skin/ are what the build rasterises; this script is where their shared pieces (palette,
buttons, check boxes, window frames, the product mark) are defined once. After changing a design here, run
    python3 tools/skin/make_svgs.py
and commit the regenerated SVG files with it; the build runs it with --check and stops when an SVG differs from
what this script writes.

Drawing rules that the windows rely on:
- Strips hold their frames side by side; frame i starts at x = i * (width // frames) and the program shows only the
  left part of a frame as wide as its control, so every frame is designed at the integer frame width from its left
  edge and whatever lies beyond is left transparent.
- 1-px lines sit on half-pixel coordinates so that they cover exactly one row or column.
- Window backgrounds are opaque; buttons, check boxes and icons have transparent surroundings.
"""

import csv
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIN_DIR = os.path.join(ROOT, "resources", "skin")
FONT = "WenQuanYi Micro Hei"

# --- Palette: one blue-violet to sky-blue accent, neutral greys for text and lines.
VIOLET = "#5A46DF"
SKY = "#2B98F0"
ACCENT = "#4A66EC"          # checks, focus borders, links inside the pictures
ACCENT_HOVER = "#6580F3"
ACCENT_PRESSED = "#3A52D2"
ACCENT_TINT = "#F3F5FF"
INK = "#262A33"             # headings drawn in pictures
BODY = "#5C6370"
MUTED = "#8D939E"
PLACEHOLDER = "#B4BAC4"
LINE = "#DFE3E9"
LINE_STRONG = "#C8CED7"
FRAME_BORDER = "#C9CFD8"    # outline of the opaque windows
DISABLED_FILL = "#F4F5F7"
DISABLED_LINE = "#DDE1E6"
DISABLED_INK = "#B3B8C1"
LINK_BLUE = "#19ABFF"       # RGB(25,171,255): the clickable "立即绑定"
SUCCESS = "#22BF86"
GOLD = ("#FFD25A", "#FFA51F")

# Button faces: (left, right) of the horizontal gradient per state.
PRIMARY = {"normal": ("#6450EC", "#3199F3"), "hover": ("#7563F3", "#4AA8F7"), "pressed": ("#523FD0", "#2683DB")}
BUTTON_STATES = ("normal", "hover", "pressed")
CHECK_STATES = ("normal", "hover", "pressed", "disabled")


def fmt(value):
    """Numbers without trailing zeros, so the SVG stays readable."""
    if isinstance(value, float):
        text = f"{value:.2f}".rstrip("0").rstrip(".")
        return text if text not in ("-0", "") else "0"
    return str(value)


def attrs(**kw):
    parts = []
    for key, value in kw.items():
        if value is None:
            continue
        name = key.rstrip("_").replace("_", "-")
        parts.append(f'{name}="{escape(fmt(value))}"')
    return " ".join(parts)


def el(tag, **kw):
    return f"<{tag} {attrs(**kw)}/>"


def rect(x, y, w, h, rx=None, **kw):
    return el("rect", x=x, y=y, width=w, height=h, rx=rx, **kw)


def line_rect(x, y, w, h, rx=None, stroke=LINE, width=1, **kw):
    """A rectangle outline of `width` px lying inside the box (x, y, w, h) on whole pixels."""
    half = width / 2
    radius = None if rx is None else max(rx - half, 0)
    return rect(x + half, y + half, w - width, h - width, rx=radius, fill=kw.pop("fill", "none"), stroke=stroke,
                stroke_width=width, **kw)


def circle(cx, cy, r, **kw):
    return el("circle", cx=cx, cy=cy, r=r, **kw)


def path(d, **kw):
    return el("path", d=d, **kw)


def text(x, y, content, size, fill, anchor=None, weight=None, **kw):
    return (f'<text {attrs(x=x, y=y, font_family=FONT, font_size=size, fill=fill, text_anchor=anchor, font_weight=weight, **kw)}>'
            f"{escape(content)}</text>")


def baseline(center_y, size):
    """Baseline that centres a line of Chinese text of `size` px on center_y."""
    return round(center_y + 0.37 * size)


def group(items, **kw):
    body = "\n".join("  " + line for item in items for line in item.split("\n"))
    return f"<g {attrs(**kw)}>\n{body}\n</g>" if kw else f"<g>\n{body}\n</g>"


class Svg:
    """One picture: gradients and clip paths collected once in <defs>, drawing in order."""

    def __init__(self, width, height, title):
        self.width, self.height, self.title = width, height, title
        self.defs = {}
        self.body = []

    def linear(self, gid, stops, x1=0, y1=0, x2=1, y2=0, user_space=False):
        """Registers a linear gradient; stops are (offset, colour[, opacity]). Returns the url() reference."""
        lines = [f'<linearGradient {attrs(id=gid, x1=x1, y1=y1, x2=x2, y2=y2, gradientUnits="userSpaceOnUse" if user_space else None)}>']
        for stop in stops:
            offset, colour = stop[0], stop[1]
            opacity = stop[2] if len(stop) > 2 else None
            lines.append("  " + el("stop", offset=offset, stop_color=colour, stop_opacity=opacity))
        lines.append("</linearGradient>")
        self.defs[gid] = "\n".join(lines)
        return f"url(#{gid})"

    def radial(self, gid, stops, cx=0.5, cy=0.5, r=0.5):
        lines = [f'<radialGradient {attrs(id=gid, cx=cx, cy=cy, r=r)}>']
        for stop in stops:
            offset, colour = stop[0], stop[1]
            opacity = stop[2] if len(stop) > 2 else None
            lines.append("  " + el("stop", offset=offset, stop_color=colour, stop_opacity=opacity))
        lines.append("</radialGradient>")
        self.defs[gid] = "\n".join(lines)
        return f"url(#{gid})"

    def clip(self, cid, *shapes):
        self.defs[cid] = f'<clipPath id="{cid}">' + "".join(shapes) + "</clipPath>"
        return f"url(#{cid})"

    def add(self, *items):
        self.body.extend(items)

    def comment(self, note):
        self.body.append(f"<!-- {note} -->")

    def render(self):
        out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" height="{self.height}" '
               f'viewBox="0 0 {self.width} {self.height}">',
               f"<title>{escape(self.title)}</title>"]
        if self.defs:
            out.append("<defs>")
            out.extend(self.defs.values())
            out.append("</defs>")
        out.extend(self.body)
        out.append("</svg>")
        return "\n".join(out) + "\n"


def frames(svg, pic, names, draw):
    """Draws one frame per name; draw(svg, index, name) returns the frame's items in frame coordinates."""
    frame_width = pic["width"] // pic["frames"]
    for index, name in enumerate(names):
        svg.comment(f"frame {index}: {name}")
        svg.add(group(draw(svg, index, name), id=f"frame-{index}", transform=f"translate({index * frame_width} 0)"))


def check_frame_names():
    return [f"{'checked' if checked else 'unchecked'} {state}" for checked in (False, True) for state in CHECK_STATES]


# --- Shared pieces ---------------------------------------------------------------------------------------------------

def product_mark(svg, x, y, size, prefix):
    """The Lumora mark: a white rounded tile with a sun over two hills, the product's wallpaper motif."""
    s = size / 60.0
    fill = svg.linear(f"{prefix}-mark", [(0, VIOLET), (1, SKY)], x1=0, y1=0, x2=1, y2=1)
    sun = svg.linear(f"{prefix}-sun", [(0, GOLD[0]), (1, GOLD[1])], x1=0, y1=0, x2=0, y2=1)
    tile = rect(0, 0, 60, 60, rx=16, fill="#FFFFFF")
    clip = svg.clip(f"{prefix}-mark-clip", rect(0, 0, 60, 60, rx=16))
    hills = [
        path("M -2 50 L 20 26 Q 23 23 26 26 L 40 41 L 45 36 Q 48 33 51 36 L 64 50 L 64 62 L -2 62 Z", fill=fill),
        path("M -2 56 Q 20 44 36 50 Q 50 55 64 46 L 64 62 L -2 62 Z", fill="#FFFFFF", fill_opacity=0.35),
    ]
    return group([tile, circle(42, 19, 7, fill=sun), group(hills, clip_path=clip)],
                 transform=f"translate({x} {y}) scale({fmt(s)})")


def header_band(svg, width, height, prefix, decor=True):
    """The coloured band at the top of every window, with soft light shapes on its right."""
    fill = svg.linear(f"{prefix}-band", [(0, VIOLET), (1, SKY)], x1=0, y1=0, x2=width, y2=height * 0.6,
                      user_space=True)
    items = [rect(0, 0, width, height, fill=fill)]
    if decor:
        clip = svg.clip(f"{prefix}-band-clip", rect(0, 0, width, height))
        glow = svg.radial(f"{prefix}-glow", [(0, "#FFFFFF", 0.22), (1, "#FFFFFF", 0)])
        # Kept left of the close and minimise glyphs so they stay on the plain band.
        shapes = [circle(width - 150, -6, height * 1.6, fill=glow)]
        items.append(group(shapes, clip_path=clip))
    return items


def window_frame(width, height, top):
    """1-px outline of an opaque window's white body: both sides from `top` down and the bottom row."""
    d = f"M 0.5 {top} V {height - 0.5} H {width - 0.5} V {top}"
    return path(d, fill="none", stroke=FRAME_BORDER, stroke_width=1)


def pill_face(svg, gid, w, h, state, kind):
    """One button face of w x h: a fully rounded pill."""
    r = h / 2
    if kind == "primary":
        left, right = PRIMARY[state]
        fill = svg.linear(gid, [(0, left), (1, right)])
        items = [rect(0, 0, w, h, rx=r, fill=fill)]
        if state == "pressed":
            shade = svg.linear(gid + "-shade", [(0, "#000000", 0.14), (0.45, "#000000", 0)], x1=0, y1=0, x2=0, y2=1)
        else:
            shade = svg.linear(gid + "-shine", [(0, "#FFFFFF", 0.2), (0.55, "#FFFFFF", 0)], x1=0, y1=0, x2=0, y2=1)
        items.append(rect(0, 0, w, h, rx=r, fill=shade))
        return items
    if kind == "secondary":   # white with a grey outline; grey text
        fill, stroke = {"normal": ("#FFFFFF", "#CFD4DC"), "hover": ("#F6F8FB", "#B5BDC8"),
                        "pressed": ("#ECEFF3", "#A7B0BC")}[state]
        return [line_rect(0, 0, w, h, rx=r, fill=fill, stroke=stroke)]
    if kind == "neutral":     # cool grey fill that carries white text and grey text alike
        fill = {"normal": "#B9C0CA", "hover": "#C4CAD3", "pressed": "#A9B1BD"}[state]
        items = [rect(0, 0, w, h, rx=r, fill=fill)]
        if state == "pressed":
            shade = svg.linear(gid + "-shade", [(0, "#000000", 0.1), (0.45, "#000000", 0)], x1=0, y1=0, x2=0, y2=1)
            items.append(rect(0, 0, w, h, rx=r, fill=shade))
        return items
    if kind == "outline":     # white with an accent outline
        fill, stroke = {"normal": ("#FFFFFF", ACCENT), "hover": ("#F1F4FF", ACCENT_HOVER),
                        "pressed": ("#E3E9FE", ACCENT_PRESSED)}[state]
        return [line_rect(0, 0, w, h, rx=r, fill=fill, stroke=stroke)]
    raise ValueError(kind)


def button_strip(kind):
    def build(svg, pic):
        fw = pic["width"] // pic["frames"]
        frames(svg, pic, BUTTON_STATES,
               lambda s, i, state: pill_face(s, f"face-{i}", fw, pic["height"], state, kind))
    return build


def cross(cx, cy, arm, colour, width, opacity=None):
    d = f"M {fmt(cx - arm)} {fmt(cy - arm)} L {fmt(cx + arm)} {fmt(cy + arm)} M {fmt(cx + arm)} {fmt(cy - arm)} L {fmt(cx - arm)} {fmt(cy + arm)}"
    return path(d, fill="none", stroke=colour, stroke_width=width, stroke_linecap="round", stroke_opacity=opacity)


def band_close(svg, pic):
    """White cross on the header band; a soft light disc behind it under the pointer."""
    def draw(s, i, state):
        items = []
        if state != "normal":
            items.append(circle(9, 9, 9, fill="#FFFFFF", fill_opacity=0.2 if state == "hover" else 0.32))
        items.append(cross(9, 9, 3.8, "#FFFFFF", 1.6, opacity=0.88 if state == "normal" else None))
        return items
    frames(svg, pic, BUTTON_STATES, draw)


def band_minimize(svg, pic):
    def draw(s, i, state):
        items = []
        if state != "normal":
            items.append(rect(1, 0, 18, 6, rx=3, fill="#FFFFFF", fill_opacity=0.2 if state == "hover" else 0.32))
        items.append(rect(5, 2, 10, 2, fill="#FFFFFF", fill_opacity=0.88 if state == "normal" else None))
        return items
    frames(svg, pic, BUTTON_STATES, draw)


def overlay_close(svg, pic):
    """Round close button on a white card: grey disc, dark cross."""
    look = {"normal": ("#F0F2F5", "#8F96A1"), "hover": ("#E4E8ED", "#5C6472"), "pressed": ("#D6DBE2", "#3F4653")}

    def draw(s, i, state):
        disc, ink = look[state]
        return [circle(11.5, 11.5, 11.5, fill=disc), cross(11.5, 11.5, 3.6, ink, 1.6)]
    frames(svg, pic, BUTTON_STATES, draw)


def checkbox_strip(box, offset, radius, mark_width):
    """Check-box glyph at the left of each frame, vertically centred; frames as the program numbers them."""
    def build(svg, pic):
        fh = pic["height"]
        y = (fh - box) / 2 if offset is None else offset

        def draw(s, i, name):
            checked = i >= 4
            state = CHECK_STATES[i % 4]
            x = offset if offset is not None else 0
            items = []
            if checked:
                fill = {"normal": ACCENT, "hover": ACCENT_HOVER, "pressed": ACCENT_PRESSED,
                        "disabled": "#C5CBD4"}[state]
                items.append(rect(x, y, box, box, rx=radius, fill=fill))
                # The tick: short stroke down to the lower third, long stroke up to the right.
                d = (f"M {fmt(x + box * 0.25)} {fmt(y + box * 0.52)} L {fmt(x + box * 0.43)} {fmt(y + box * 0.7)} "
                     f"L {fmt(x + box * 0.76)} {fmt(y + box * 0.33)}")
                items.append(path(d, fill="none", stroke="#FFFFFF", stroke_width=mark_width,
                                  stroke_linecap="round", stroke_linejoin="round"))
            else:
                fill, stroke = {"normal": ("#FFFFFF", LINE_STRONG), "hover": ("#FFFFFF", ACCENT_HOVER),
                                "pressed": (ACCENT_TINT, ACCENT), "disabled": (DISABLED_FILL, DISABLED_LINE)}[state]
                items.append(line_rect(x, y, box, box, rx=radius, fill=fill, stroke=stroke))
            return items
        frames(svg, pic, check_frame_names(), draw)
    return build


# --- Window backgrounds ----------------------------------------------------------------------------------------------

def window_background(svg, pic):
    """Questionnaire, progress and retention windows: a 46-px band, then a white body.

    Drawn as a nine-grid whose rows 100..300 stretch or shrink, so every row from 100 down to the last 60 is the same:
    white with the two side lines."""
    w, h = pic["width"], pic["height"]
    band = 46
    svg.add(rect(0, 0, w, h, fill="#FFFFFF"))
    svg.add(*header_band(svg, w, band, "band"))
    svg.add(product_mark(svg, 14, 11, 24, "band"))
    svg.add(text(46, baseline(band / 2, 15), "Lumora 卸载", 15, "#FFFFFF"))
    svg.add(window_frame(w, h, band))


def main_background(svg, pic):
    """First window: a tall band with the product mark beside the question the program writes at (110, 80),
    and a white sheet with rounded top corners that holds the problem tiles and the buttons."""
    w, h = pic["width"], pic["height"]
    sheet_top, radius = 158, 18
    svg.add(*header_band(svg, w, sheet_top + radius, "band", decor=False))
    clip = svg.clip("band-clip", rect(0, 0, w, sheet_top + radius))
    glow = svg.radial("glow", [(0, "#FFFFFF", 0.24), (1, "#FFFFFF", 0)])
    hills_far = svg.linear("hills-far", [(0, "#FFFFFF", 0.1), (1, "#FFFFFF", 0.04)], x1=0, y1=0, x2=0, y2=1)
    hills_near = svg.linear("hills-near", [(0, "#FFFFFF", 0.14), (1, "#FFFFFF", 0.06)], x1=0, y1=0, x2=0, y2=1)
    svg.add(group([
        circle(w - 190, -30, 200, fill=glow),
        circle(w - 30, 118, 74, fill="none", stroke="#FFFFFF", stroke_opacity=0.12, stroke_width=1.5),
        circle(38, 150, 52, fill="#FFFFFF", fill_opacity=0.05),
        # Far and near hills along the bottom of the band: the product's wallpaper motif, kept below the text.
        path(f"M 250 {sheet_top + radius} L 360 122 Q 368 115 376 122 L 420 150 L 470 112 Q 478 106 486 112 "
             f"L 560 166 L 560 {sheet_top + radius} Z", fill=hills_far),
        path(f"M 300 {sheet_top + radius} Q 400 136 470 146 Q 520 152 560 138 L 560 {sheet_top + radius} Z",
             fill=hills_near),
    ], clip_path=clip))
    svg.add(text(24, 31, "Lumora 卸载", 13, "#FFFFFF", fill_opacity=0.85))
    svg.add(product_mark(svg, 30, 74, 60, "mark"))
    svg.comment("white sheet")
    svg.add(path(f"M 0 {sheet_top + radius} Q 0 {sheet_top} {radius} {sheet_top} H {w - radius} "
                 f"Q {w} {sheet_top} {w} {sheet_top + radius} V {h} H 0 Z", fill="#FFFFFF"))
    svg.add(window_frame(w, h, sheet_top + radius))


def message_box_background(svg, pic):
    """Message box: a 50-px band (the program writes the title at x 50), a white body with a grey outline."""
    w, h = pic["width"], pic["height"]
    band = 50
    svg.add(rect(0, 0, w, h, fill="#FFFFFF"))
    svg.add(*header_band(svg, w, band, "band"))
    svg.add(product_mark(svg, 12, 10, 30, "band"))
    svg.add(window_frame(w, h, band))


def input_field(x, y, w, h, placeholder, label=None, icon=None, button_width=0, text_drop=0):
    """A white input field with a 1-px outline and its placeholder where the program's edit box will appear.
    `text_drop` moves label and placeholder down, so the placeholder lies wholly under an edit box that starts lower."""
    items = [line_rect(x, y, w, h, rx=6, fill="#FFFFFF", stroke=LINE_STRONG)]
    base = baseline(y + h / 2, 14) + 1 + text_drop
    if button_width:
        bx = x + w - button_width
        items.append(path(f"M {bx} {y + 1} H {x + w - 6} Q {x + w - 1} {y + 1} {x + w - 1} {y + 6} "
                          f"V {y + h - 6} Q {x + w - 1} {y + h - 1} {x + w - 6} {y + h - 1} H {bx} Z",
                          fill="#EDF6FF"))
        items.append(rect(bx, y + 1, 1, h - 2, fill=LINE))
    if label:
        # The program's edit box starts 40 px into the field: the label and a short divider sit before it.
        items.append(text(x + 10, base, label, 13, BODY))
        items.append(rect(x + 36, y + 13, 1, h - 26, fill=LINE))
    if icon:
        items.append(icon(x + 8, y + h // 2))
    items.append(text(x + (44 if label else 25), base, placeholder, 14, PLACEHOLDER))
    return items


def phone_glyph(x, cy):
    return group([line_rect(x + 1, cy - 8, 10, 16, rx=2.5, stroke=MUTED, width=1.4),
                  rect(x + 4, cy + 4, 4, 1.4, rx=0.7, fill=MUTED)])


def shield_glyph(x, cy):
    return group([path(f"M {x + 6} {cy - 7} L {x + 12} {cy - 5} V {cy} Q {x + 12} {cy + 5} {x + 6} {cy + 7.5} "
                       f"Q {x} {cy + 5} {x} {cy} V {cy - 5} Z", fill="none", stroke=MUTED, stroke_width=1.5,
                       stroke_linejoin="round"),
                  path(f"M {x + 3.5} {cy} L {x + 5.5} {cy + 2} L {x + 8.8} {cy - 1.8}", fill="none", stroke=MUTED,
                       stroke_width=1.5, stroke_linecap="round", stroke_linejoin="round")])


def heading(svg, cx, y, parts, size=20):
    """A centred heading; parts are (text, colour) runs."""
    spans = "".join(f'<tspan fill="{colour}">{escape(t)}</tspan>' for t, colour in parts)
    return f'<text {attrs(x=cx, y=y, font_family=FONT, font_size=size, text_anchor="middle", fill=INK)}>{spans}</text>'


def phone_input_background(svg, pic):
    """Phone window (534 x 330 shows this picture from (3, 5)): heading, phone field, code field with the area where
    the program writes "获取验证码"."""
    w, h = pic["width"], pic["height"]
    svg.add(rect(0, 0, w, h, fill="#FFFFFF"))
    svg.add(heading(svg, w / 2, 62, [("绑定手机号，免费领取", INK), ("200", ACCENT), ("壁纸豆", INK)]))
    svg.add(text(w / 2, 94, "验证手机号后，壁纸豆将直接发放到您的账户", 14, MUTED, anchor="middle"))
    svg.add(*input_field(133, 135, 278, 40, "请输入手机号", icon=phone_glyph))
    svg.add(*input_field(133, 195, 278, 40, "请输入验证码", icon=shield_glyph, button_width=75))


def contact_input_background(svg, pic):
    """Contact window (534 x 460 shows this picture from (3, 1)): heading and four labelled fields."""
    w, h = pic["width"], pic["height"]
    svg.add(rect(0, 0, w, h, fill="#FFFFFF"))
    svg.add(heading(svg, w / 2, 78, [("留下联系方式，客服专员会尽快联系您", INK)]))
    svg.add(text(w / 2, 110, "以下方式任填一项即可", 14, MUTED, anchor="middle"))
    # The program's edit boxes cover picture rows 168-185, 224-243, 281-305 and 336-355: the QQ and e-mail
    # placeholders sit 2 px lower so no glyph peeks out above their box, and the QQ field reaches a row further
    # down so its bottom outline lies below its box.
    for y, h, drop, label, placeholder in ((156, 40, 0, "手机", "请输入手机号"), (211, 40, 0, "微信", "请输入微信号"),
                                           (266, 41, 2, "QQ", "请输入QQ号"), (321, 40, 2, "邮箱", "请输入邮箱")):
        svg.add(*input_field(133, y, 278, h, placeholder, label=label, text_drop=drop))


# --- Problem tiles ---------------------------------------------------------------------------------------------------

def megaphone(tint):
    return [path("M 8 13.5 H 13 L 21 8.5 V 23.5 L 13 18.5 H 8 Q 7 18.5 7 17.5 V 14.5 Q 7 13.5 8 13.5 Z",
                 fill="#FFFFFF"),
            path("M 10 19 L 11.5 24 H 14 L 13 19 Z", fill="#FFFFFF"),
            path("M 24 12.5 Q 26.5 16 24 19.5", fill="none", stroke="#FFFFFF", stroke_width=1.8,
                 stroke_linecap="round")]


def bean_coin(tint):
    return [circle(16, 16, 10, fill="#FFFFFF"),
            text(16, 20, "豆", 11, tint, anchor="middle", weight="bold")]


def play_frame(tint):
    return [line_rect(6, 8, 20, 16, rx=3, stroke="#FFFFFF", width=2),
            path("M 14 12.5 L 19.5 16 L 14 19.5 Z", fill="#FFFFFF", stroke="#FFFFFF", stroke_width=1,
                 stroke_linejoin="round")]


def crown(tint):
    return [path("M 7.5 21 L 7 11.5 L 12 15.5 L 16 8.5 L 20 15.5 L 25 11.5 L 24.5 21 Z", fill="#FFFFFF",
                 stroke="#FFFFFF", stroke_width=1, stroke_linejoin="round"),
            rect(8, 23, 16, 2, rx=1, fill="#FFFFFF")]


TILES = {
    308: ("广告太多", "弹窗和广告打扰到我", ("#FF8A5B", "#FF5E7E"), megaphone),
    309: ("壁纸豆丢失", "之前的壁纸豆找不到了", ("#FFC24B", "#FF9233"), bean_coin),
    310: ("动态壁纸要付费", "想免费使用动态壁纸", ("#9B6BFF", "#6257F0"), play_frame),
    311: ("会员问题", "想开通会员或需要人工帮助", ("#3FC6F5", "#3B82F6"), crown),
}


def problem_tile(pid):
    """A 200 x 108 card per frame, of which the program shows the left 198 px: the card fills exactly those."""
    title, description, (hue_a, hue_b), pictogram = TILES[pid]

    def build(svg, pic):
        card_w, card_h = 198, pic["height"]
        icon = svg.linear("icon", [(0, hue_a), (1, hue_b)], x1=0, y1=0, x2=1, y2=1)
        icon_off = svg.linear("icon-off", [(0, "#D3D7DE"), (1, "#C3C8D0")], x1=0, y1=0, x2=1, y2=1)

        def draw(s, i, name):
            checked = i >= 4
            state = CHECK_STATES[i % 4]
            disabled = state == "disabled"
            if checked:
                fill, stroke = {"normal": (ACCENT_TINT, ACCENT), "hover": ("#EEF1FF", ACCENT_HOVER),
                                "pressed": ("#E5EAFE", ACCENT_PRESSED), "disabled": (DISABLED_FILL, "#D3D8DF")}[state]
                items = [line_rect(0, 0, card_w, card_h, rx=10, fill=fill, stroke=stroke, width=2)]
            else:
                fill, stroke = {"normal": ("#FFFFFF", "#D8DDE4"), "hover": ("#FFFFFF", ACCENT_HOVER),
                                "pressed": ("#F5F7FB", ACCENT), "disabled": (DISABLED_FILL, DISABLED_LINE)}[state]
                items = [line_rect(0, 0, card_w, card_h, rx=10, fill=fill, stroke=stroke)]
            items.append(group([rect(0, 0, 32, 32, rx=9, fill=icon_off if disabled else icon)] + pictogram("#C3C8D0" if disabled else hue_b),
                               transform="translate(16 14)"))
            items.append(text(16, 72, title, 15, DISABLED_INK if disabled else INK, weight="bold"))
            items.append(text(16, 93, description, 12, "#C5CAD2" if disabled else MUTED))
            # Selection badge at the top right, level with the icon.
            cx, cy, r = 172, 30, 9
            if checked:
                badge = {"normal": ACCENT, "hover": ACCENT_HOVER, "pressed": ACCENT_PRESSED,
                         "disabled": "#C5CBD4"}[state]
                items.append(circle(cx, cy, r, fill=badge))
                items.append(path(f"M {cx - 4} {cy} L {cx - 1.2} {cy + 3} L {cx + 4.2} {cy - 2.8}", fill="none",
                                  stroke="#FFFFFF", stroke_width=1.8, stroke_linecap="round",
                                  stroke_linejoin="round"))
            else:
                ring = {"normal": LINE_STRONG, "hover": ACCENT_HOVER, "pressed": ACCENT,
                        "disabled": DISABLED_LINE}[state]
                items.append(circle(cx, cy, r - 0.5, fill="#FFFFFF" if not disabled else DISABLED_FILL, stroke=ring,
                                    stroke_width=1))
            return items
        frames(svg, pic, check_frame_names(), draw)
    return build


# --- Progress bar ----------------------------------------------------------------------------------------------------

def progress_track(svg, pic):
    w, h = pic["width"], pic["height"]
    svg.add(rect(0, 6, w, 11, rx=5.5, fill="#E9ECF2"))
    svg.add(line_rect(0, 6, w, 11, rx=5.5, stroke="#000000", stroke_opacity=0.04))


def progress_fill(svg, pic):
    """Stretched to the bar's length by the program: a plain horizontal gradient with a soft top light."""
    w, h = pic["width"], pic["height"]
    fill = svg.linear("fill", [(0, VIOLET), (1, SKY)])
    shine = svg.linear("shine", [(0, "#FFFFFF", 0.28), (0.6, "#FFFFFF", 0)], x1=0, y1=0, x2=0, y2=1)
    svg.add(rect(0, 6, w, 11, rx=5.5, fill=fill))
    svg.add(rect(0, 6, w, 11, rx=5.5, fill=shine))


def text_box_frame(svg, pic):
    """Nine-grid frame of the questionnaire's text box (centre 3,10,7,20): a 1-px rounded outline around white."""
    w, h = pic["width"], pic["height"]
    svg.add(line_rect(0, 0, w, h, rx=3, fill="#FFFFFF", stroke=LINE_STRONG))


# --- Icons and illustrations -----------------------------------------------------------------------------------------

def halo(svg, cx, cy, r, gid="halo"):
    fill = svg.linear(gid, [(0, "#EEF0FF"), (1, "#E4F2FF")], x1=0, y1=0, x2=1, y2=1)
    return circle(cx, cy, r, fill=fill)


def survey_icon(svg, pic):
    """Questionnaire offer: a clipboard with ticked lines."""
    board = svg.linear("board", [(0, PRIMARY["normal"][0]), (1, PRIMARY["normal"][1])], x1=0, y1=0, x2=1, y2=1)
    svg.add(halo(svg, 30, 30, 30))
    svg.add(rect(16, 12, 28, 37, rx=5, fill=board))
    svg.add(rect(20, 17, 20, 28, rx=2.5, fill="#FFFFFF"))
    svg.add(rect(24, 9, 12, 7, rx=3, fill="#3E55D6"))
    svg.add(circle(30, 11.5, 1.3, fill="#FFFFFF"))
    for row, y in enumerate((24, 31, 38)):
        colour = ACCENT if row < 2 else LINE_STRONG
        svg.add(path(f"M 22.5 {y} L 24 {y + 1.5} L 26.8 {y - 1.5}", fill="none", stroke=colour, stroke_width=1.4,
                     stroke_linecap="round", stroke_linejoin="round"))
        svg.add(rect(29, y - 0.75, 8 if row == 2 else 9, 1.6, rx=0.8, fill="#CDD3DC"))


def ads_blocked_icon(svg, pic):
    """Problem solved: a shield with a tick."""
    shield = svg.linear("shield", [(0, PRIMARY["normal"][0]), (1, PRIMARY["normal"][1])], x1=0, y1=0, x2=1, y2=1)
    svg.add(halo(svg, 38, 38, 38))
    svg.add(path("M 38 14 L 56 20.5 V 36 Q 56 52 38 61 Q 20 52 20 36 V 20.5 Z", fill=shield,
                 stroke=shield, stroke_width=2, stroke_linejoin="round"))
    svg.add(path("M 38 18.5 L 52 23.5 V 36 Q 52 49 38 56.5 Z", fill="#FFFFFF", fill_opacity=0.14))
    svg.add(path("M 30 37.5 L 36 43.5 L 47 31.5", fill="none", stroke="#FFFFFF", stroke_width=4,
                 stroke_linecap="round", stroke_linejoin="round"))
    svg.add(circle(15, 19, 2.5, fill=GOLD[0]))
    svg.add(circle(62, 58, 2, fill=SKY, fill_opacity=0.6))
    svg.add(path("M 63 15 v 7 M 59.5 18.5 h 7", stroke=VIOLET, stroke_width=1.6, stroke_linecap="round",
                 stroke_opacity=0.6))


def coin(svg, cx, cy, r, gid):
    """A golden wallpaper-bean coin; large ones carry the character, small ones only their rim."""
    fill = svg.linear(gid, [(0, GOLD[0]), (1, GOLD[1])], x1=0, y1=0, x2=0, y2=1)
    items = [circle(cx, cy, r, fill=fill),
             circle(cx, cy, r - 2, fill="none", stroke="#FFFFFF", stroke_opacity=0.6, stroke_width=1.2)]
    if r >= 10:
        items.append(text(cx, cy + r * 0.36, "豆", round(r * 1.0), "#FFFFFF", anchor="middle", weight="bold"))
    else:
        items.append(path(f"M {fmt(cx - r * 0.45)} {fmt(cy - r * 0.1)} Q {fmt(cx - r * 0.3)} {fmt(cy - r * 0.45)} "
                          f"{fmt(cx + r * 0.05)} {fmt(cy - r * 0.5)}", fill="none", stroke="#FFFFFF",
                          stroke_width=1.2, stroke_linecap="round"))
    return group(items)


def beans_gift_icon(svg, pic):
    """Free beans received: a gift box with bean coins springing out of it."""
    box = svg.linear("box", [(0, PRIMARY["normal"][0]), (1, PRIMARY["normal"][1])], x1=0, y1=0, x2=1, y2=1)
    lid = svg.linear("lid", [(0, "#7664F4"), (1, "#45A8F8")], x1=0, y1=0, x2=1, y2=1)
    ribbon = svg.linear("ribbon", [(0, GOLD[0]), (1, GOLD[1])], x1=0, y1=0, x2=0, y2=1)
    svg.add(halo(svg, 48, 49, 46))
    svg.add(coin(svg, 30, 24, 11, "coin-a"))
    svg.add(coin(svg, 66, 18, 10, "coin-b"))
    svg.add(coin(svg, 79, 38, 6, "coin-c"))
    svg.add(path("M 48 44 Q 36 30 31 37 Q 28 44 48 44 Z M 48 44 Q 60 30 65 37 Q 68 44 48 44 Z", fill=ribbon,
                 stroke=GOLD[1], stroke_width=1, stroke_linejoin="round"))
    svg.add(rect(24, 54, 48, 28, rx=4, fill=box))
    svg.add(rect(20, 44, 56, 13, rx=4, fill=lid))
    svg.add(rect(24, 57, 48, 2, fill="#000000", fill_opacity=0.1))
    svg.add(rect(44, 44, 8, 38, fill=ribbon))
    svg.add(circle(15, 50, 2.2, fill=VIOLET, fill_opacity=0.5))
    svg.add(path("M 83 58 v 7 M 79.5 61.5 h 7", stroke=GOLD[1], stroke_width=1.6, stroke_linecap="round"))


def submitted_icon(svg, pic):
    """Contact request sent: a headset with a green tick badge."""
    band = svg.linear("band", [(0, PRIMARY["normal"][0]), (1, PRIMARY["normal"][1])], x1=0, y1=0, x2=1, y2=0)
    svg.add(halo(svg, 42, 40, 38))
    svg.add(path("M 22 44 V 38 Q 22 18 42 18 Q 62 18 62 38 V 44", fill="none", stroke=band, stroke_width=5,
                 stroke_linecap="round"))
    svg.add(rect(16, 38, 12, 19, rx=5, fill=band))
    svg.add(rect(56, 38, 12, 19, rx=5, fill=band))
    svg.add(path("M 22 56 Q 24 64 36 64", fill="none", stroke=PRIMARY["normal"][0], stroke_width=2.5,
                 stroke_linecap="round"))
    svg.add(rect(34, 61, 11, 6, rx=3, fill="#4A4FDC"))
    svg.add(circle(64, 62, 12, fill=SUCCESS, stroke="#FFFFFF", stroke_width=2.5))
    svg.add(path("M 58.8 62 L 62.5 65.6 L 69.2 58.8", fill="none", stroke="#FFFFFF", stroke_width=2.6,
                 stroke_linecap="round", stroke_linejoin="round"))


def binding_complete_card(svg, pic):
    """The card of the "bound" overlay. The program writes the title (centred, 40 px below the card's top), two lines
    of text below it, the "登录找回" button at card y 205 and the round close button at card (365, 20)."""
    w, h = pic["width"], pic["height"]
    wash = svg.linear("wash", [(0, "#ECEFFF"), (1, "#FFFFFF")], x1=0, y1=0, x2=0, y2=1)
    svg.add(rect(0, 0, w, h, rx=14, fill="#FFFFFF"))
    clip = svg.clip("card-clip", rect(0, 0, w, h, rx=14))
    svg.add(group([rect(0, 0, w, 110, fill=wash)], clip_path=clip))
    # Confetti around the top corners, clear of the texts and the close button.
    confetti = [(28, 22, 3, VIOLET), (52, 40, 2, SKY), (78, 18, 2.5, GOLD[1]), (36, 66, 2, "#FF7A8A"),
                (318, 30, 2.5, SKY), (336, 62, 2, VIOLET), (300, 58, 2, GOLD[1]), (382, 64, 2.5, "#FF7A8A")]
    for cx, cy, r, colour in confetti:
        svg.add(circle(cx, cy, r, fill=colour, fill_opacity=0.55))
    svg.add(path("M 96 30 l 6 -3 M 284 20 l 5 4", stroke=VIOLET, stroke_width=2, stroke_linecap="round",
                 stroke_opacity=0.4))
    svg.add(circle(133, 53, 12, fill=SUCCESS))
    svg.add(path("M 127.8 53 L 131.5 56.6 L 138.2 49.8", fill="none", stroke="#FFFFFF", stroke_width=2.6,
                 stroke_linecap="round", stroke_linejoin="round"))


def overlay_veil(svg, pic):
    """Dims the whole window under the "bound" card."""
    svg.add(rect(0, 0, pic["width"], pic["height"], fill="#111526", fill_opacity=0.55))


def recover_beans_illustration(svg, pic):
    """Bean recovery: a phone with bean coins beside the offer text and the "立即绑定" link, which the program
    makes clickable at x 150..220, y 80..110. The bottom rows stay white under the button the program puts there."""
    w, h = pic["width"], pic["height"]
    frame = svg.linear("phone", [(0, PRIMARY["normal"][0]), (1, PRIMARY["normal"][1])], x1=0, y1=0, x2=1, y2=1)
    screen = svg.linear("screen", [(0, "#EEF0FF"), (1, "#E2F1FF")], x1=0, y1=0, x2=0, y2=1)
    svg.add(halo(svg, 80, 92, 62))
    svg.add(rect(55, 38, 50, 90, rx=10, fill=frame))
    svg.add(rect(60, 47, 40, 70, rx=4, fill=screen))
    svg.add(rect(74, 41.5, 12, 2.5, rx=1.25, fill="#FFFFFF", fill_opacity=0.7))
    svg.add(circle(80, 122, 2.5, fill="#FFFFFF", fill_opacity=0.8))
    # A link glyph on the screen: two rounded links joined.
    svg.add(group([rect(-9, -4.5, 11, 9, rx=4.5, fill="none", stroke=ACCENT, stroke_width=2.2),
                   rect(-2, -4.5, 11, 9, rx=4.5, fill="none", stroke=ACCENT, stroke_width=2.2)],
                  transform="translate(80 82) rotate(-35)"))
    svg.add(coin(svg, 112, 58, 12, "coin-a"))
    svg.add(coin(svg, 124, 92, 9, "coin-b"))
    svg.add(coin(svg, 40, 118, 8, "coin-c"))
    svg.add(path("M 30 48 v 7 M 26.5 51.5 h 7", stroke=VIOLET, stroke_width=1.6, stroke_linecap="round",
                 stroke_opacity=0.55))
    svg.add(text(150, 60, "绑定手机号找回壁纸豆", 20, INK))
    svg.add(text(153, 101, "立即绑定", 16, LINK_BLUE))
    svg.add(rect(153, 104, 64, 1, fill=LINK_BLUE))
    svg.add(path("M 222 90 L 226 95 L 222 100", fill="none", stroke=LINK_BLUE, stroke_width=1.6,
                 stroke_linecap="round", stroke_linejoin="round"))
    svg.add(text(150, 140, "绑定后重新登录，之前的壁纸豆会回到您的账户", 13, MUTED))


BUILDERS = {
    237: button_strip("primary"),
    238: band_close,
    239: checkbox_strip(box=14, offset=None, radius=3.5, mark_width=1.8),
    240: checkbox_strip(box=12, offset=None, radius=3, mark_width=1.6),
    241: button_strip("secondary"),
    242: button_strip("outline"),
    244: message_box_background,
    245: checkbox_strip(box=16, offset=None, radius=4, mark_width=2),
    246: text_box_frame,
    247: progress_track,
    248: progress_fill,
    252: survey_icon,
    300: window_background,
    301: band_close,
    302: band_minimize,
    304: button_strip("primary"),
    305: main_background,
    306: main_background,
    307: button_strip("neutral"),
    308: problem_tile(308),
    309: problem_tile(309),
    310: problem_tile(310),
    311: problem_tile(311),
    312: ads_blocked_icon,
    313: binding_complete_card,
    314: overlay_veil,
    315: recover_beans_illustration,
    316: overlay_close,
    319: phone_input_background,
    320: beans_gift_icon,
    321: submitted_icon,
    322: contact_input_background,
    323: button_strip("primary"),
}


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    return [{"id": int(r["id"]), "name": r["name"], "width": int(r["width"]), "height": int(r["height"]),
             "frames": int(r["frames"])} for r in rows]


def picture_svg(pic):
    title = f"{pic['id']} {pic['name']}: {pic['width']}x{pic['height']}"
    if pic["frames"] > 1:
        title += f", {pic['frames']} frames of {pic['width'] // pic['frames']}"
    svg = Svg(pic["width"], pic["height"], title)
    BUILDERS[pic["id"]](svg, pic)
    return svg.render()


def main():
    check_only = sys.argv[1:] == ["--check"]
    table = read_table(os.path.join(SKIN_DIR, "skin.csv"))
    missing = [pic["id"] for pic in table if pic["id"] not in BUILDERS]
    if missing:
        sys.exit(f"no design for pictures {missing}")
    stale = []
    for pic in table:
        content = picture_svg(pic)
        out = os.path.join(SKIN_DIR, f"{pic['id']}-{pic['name']}.svg")
        if check_only:
            try:
                with open(out, encoding="utf-8") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != content:
                stale.append(os.path.relpath(out, ROOT))
            continue
        with open(out, "w", encoding="utf-8", newline="\n") as f:
            f.write(content)
    if stale:
        sys.exit("skin: not what tools/skin/make_svgs.py writes (run it and commit the result): " + ", ".join(stale))


if __name__ == "__main__":
    main()
