#!/usr/bin/env python3
"""Draws Oxlade's application icon: a spun-metal knob with a lit scale on the blue panel of the
editor, in a rounded square. Plain Python (zlib and struct only), deterministic: the same
Python and zlib give the same bytes.

usage: make_icon.py [--check]
  writes packaging/oxlade-N.png for N = 16, 24, 32, 48 and 256 (the desktop's icon theme picks
  the size it shows) and packaging/oxlade.ico (the same pictures, PNG-compressed frames, for the
  Windows installer); with --check, writes nothing and fails when the committed files differ
  from what it draws. Each size is drawn from the same shapes at its own pixel grid.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4

PANEL_TOP = (38, 72, 118)
PANEL_BOTTOM = (16, 33, 60)
ACCENT = (47, 159, 224)  # the editor's blue (0xff2f9fe0)
SCALE_OFF = (58, 82, 112)
POINTER = (20, 22, 26)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(dst, src, alpha):
    """Composites colour src with coverage alpha over dst (premultiplied-free RGBA tuples)."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mixed = tuple((s * alpha + d * a * (1 - alpha)) / out_a for s, d in zip(src, (r, g, b)))
    return mixed + (out_a,)


def rounded_square(x, y, inset, radius):
    """Signed distance (negative inside) to a rounded square inset from the unit square."""
    qx = abs(x - 0.5) - (0.5 - inset - radius)
    qy = abs(y - 0.5) - (0.5 - inset - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sample(x, y):
    """Colour (r, g, b, a), 0..255 and 0..1, of the icon at x, y in the unit square (y down)."""
    colour = (0.0, 0.0, 0.0, 0.0)

    # Soft shadow of the panel, then the panel with a vertical gradient and a light top edge.
    d_shadow = rounded_square(x - 0.012, y - 0.02, 0.04, 0.17)
    if d_shadow < 0.03:
        colour = over(colour, (0, 0, 0), 0.35 * min(1.0, max(0.0, (0.03 - d_shadow) / 0.05)))
    d_panel = rounded_square(x, y, 0.04, 0.17)
    if d_panel < 0:
        panel = mix(PANEL_TOP, PANEL_BOTTOM, min(1.0, max(0.0, (y - 0.04) / 0.92)))
        # Fine horizontal brushing, from a fixed integer hash (no random generator).
        row = int(y * 2048)
        grain = ((row * 2654435761) >> 7 & 0xFF) / 255.0 - 0.5
        panel = tuple(c * (1 + 0.035 * grain) for c in panel)
        if d_panel > -0.012:
            panel = mix(panel, (110, 150, 200), 0.5 * (1 - y))
        colour = over(colour, panel, 1.0)

    cx, cy = 0.5, 0.52
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.atan2(dx, -dy)  # 0 at the top, clockwise positive

    # The scale: eleven dots from -135 to +135 degrees, lit up to the pointer.
    pointer_angle = math.radians(40)
    for i in range(11):
        a = math.radians(-135 + 27 * i)
        px, py = cx + 0.385 * math.sin(a), cy - 0.385 * math.cos(a)
        d = math.hypot(x - px, y - py)
        if d < 0.026:
            lit = a <= pointer_angle + 1e-9
            colour = over(colour, ACCENT if lit else SCALE_OFF, 1.0 if d < 0.02 else 0.5)
        if a <= pointer_angle + 1e-9 and d < 0.05:
            colour = over(colour, ACCENT, 0.18 * (1 - d / 0.05))  # glow

    # The knob: shadow, dark rim, then the spun cap lit from the upper left.
    knob_r = 0.29
    d_knob_shadow = math.hypot(dx - 0.018, dy - 0.03)
    if d_knob_shadow < knob_r + 0.03:
        colour = over(colour, (0, 0, 0), 0.45 * min(1.0, (knob_r + 0.03 - d_knob_shadow) / 0.05))
    if r < knob_r:
        rim = (42, 44, 50)
        colour = over(colour, rim, 1.0)
    cap_r = knob_r * 0.86
    if r < cap_r:
        light = 0.5 + 0.5 * (-(dx + dy) / (r * math.sqrt(2)) if r > 1e-9 else 0.0)
        base = mix((120, 126, 136), (226, 230, 236), 0.25 + 0.6 * light * (1 - 0.4 * (r / cap_r) ** 2))
        # Concentric spinning marks and the circular highlight they catch.
        rings = 0.5 + 0.5 * math.sin(r * 900.0)
        sheen = math.cos(2 * (angle + math.radians(45))) ** 8
        cap = tuple(c * (0.97 + 0.03 * rings) + 40 * sheen for c in base)
        colour = over(colour, tuple(min(255.0, c) for c in cap), 1.0)

        # The pointer: a dark line from near the centre to near the edge.
        ux, uy = math.sin(pointer_angle), -math.cos(pointer_angle)
        along = dx * ux + dy * uy
        across = abs(dx * uy - dy * ux)
        if 0.06 < along < cap_r - 0.025 and across < 0.016:
            colour = over(colour, POINTER, 1.0)
    return colour


def render(size):
    rows = []
    n = SUPERSAMPLE
    for j in range(size):
        row = bytearray([0])  # PNG filter: none
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(n):
                for si in range(n):
                    r, g, b, a = sample((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] > 0:
                rgb = [min(255, max(0, round(c / acc[3]))) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [min(255, max(0, round(alpha * 255)))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def ico(images):
    """A Windows icon with one PNG frame per size (a width or height of 256 is written as 0)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, offset = b"", 6 + 16 * len(images)
    for size, png_bytes in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png_bytes), offset)
        offset += len(png_bytes)
    return header + entries + b"".join(data for _, data in images)


def main():
    images = [(size, png(size, render(size))) for size in SIZES]
    outputs = {HERE / f"oxlade-{size}.png": data for size, data in images}
    outputs[HERE / "oxlade.ico"] = ico(images)
    if "--check" in sys.argv[1:]:
        stale = [p.name for p, data in outputs.items() if not p.exists() or p.read_bytes() != data]
        if stale:
            print("make_icon: differs from what it draws: " + ", ".join(stale), file=sys.stderr)
            return 1
        print("make_icon: committed icons match")
        return 0
    for path, data in outputs.items():
        path.write_bytes(data)
        print(f"make_icon: wrote {path.relative_to(HERE.parent)} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
