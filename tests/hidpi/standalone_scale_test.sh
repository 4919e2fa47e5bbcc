#!/usr/bin/env bash
# The standalone on a HiDPI X desktop: a 3840 x 2160 virtual screen whose desktop scale is 2
# (XSETTINGS "Gdk/WindowScalingFactor" 2, served by xsettingsd, as GNOME sets it). The editor's
# window must be twice its design size in pixels, and drawn at that resolution: its pixels are
# not a scale-1 picture blown up (an upscaled picture repeats every pixel in 2 x 2 blocks, or
# smears its edges over two pixels).
#
# JUCE 7.0.5 reads the desktop scale only while enumerating displays through XRandR, and only
# when the root window carries _NET_WORKAREA, which every window manager sets; a bare X server
# has none, and JUCE then falls back to scale 1 whatever XSETTINGS says. The test sets the
# property as a window manager would (OXLADE_HIDPI_NO_WORKAREA=1 leaves it out, to see that).
#
# usage: standalone_scale_test.sh STANDALONE   (skips with 77 when Xvfb, xsettingsd, xprop,
# xwininfo or xwd is missing)
set -uo pipefail
app="$1"
for tool in Xvfb xsettingsd xprop xwininfo xwd python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
[ -x "$app" ] || { echo "FAIL: no standalone at $app"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 3840x2160x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

printf 'Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n' >"$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" >"$work/xsettingsd.log" 2>&1 &
pids+=($!)
sleep 0.5
if [ "${OXLADE_HIDPI_NO_WORKAREA:-0}" != 1 ]; then
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,3840,2160
fi

# A fresh home: no remembered window size or settings from earlier runs.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" OXLADE_DATA_DIR="$work/data"
mkdir -p "$HOME" "$OXLADE_DATA_DIR"
"$app" >"$work/app.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 150); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Oxlade"/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "FAIL: the standalone's window did not appear"; cat "$work/app.log"; exit 1; }
cat >"$work/check.py" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, width, height, bpp, bytes_per_line, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
assert bpp == 32, "expected a 32-bit picture"
pixels = data[header_size + 12 * ncolors:]
def rgb(x, y):
    o = y * bytes_per_line + 4 * x
    b, g, r = pixels[o], pixels[o + 1], pixels[o + 2]
    return r, g, b
def luma(x, y):
    r, g, b = rgb(x, y)
    return 0.299 * r + 0.587 * g + 0.114 * b

design_w = 1140
print(f"window {width} x {height} pixels")
failed = False
# The standalone wraps the editor in a frame of its own (its title row and border), a few
# dozen pixels: the editor itself is 2 x 1140 wide, so the window is at least that and less
# than 2 x 1140 + 100.
if not (2 * design_w <= width < 2 * design_w + 100):
    print(f"FAIL: window width {width}, expected twice the design width 1140 (2280) plus the frame")
    failed = True

# Sharpness over the editor's area: in a picture drawn at scale 1 and blown up to 2, every
# aligned 2 x 2 block is one colour (nearest neighbour) or no step between two neighbours is
# more than half the local contrast (smoothing). Drawn at scale 2, text and outlines have
# full steps from one pixel to the next inside blocks. (The renderer's 100 % editor blown up
# both ways scores 0 such steps; its 200 % drawing about 4000; this window about 5400.)
blocks = varied = 0
full_steps = 0
for y in range(0, height - 1, 2):
    for x in range(0, width - 1, 2):
        a, b, c, d = luma(x, y), luma(x + 1, y), luma(x, y + 1), luma(x + 1, y + 1)
        lo, hi = min(a, b, c, d), max(a, b, c, d)
        blocks += 1
        if hi - lo > 8:
            varied += 1
        # A one-pixel step of more than 120 grey levels inside an aligned block.
        if abs(a - b) > 120 or abs(a - c) > 120:
            full_steps += 1
print(f"2x2 blocks with detail: {varied} of {blocks}; full one-pixel steps inside blocks: {full_steps}")
if varied < blocks // 50:
    print("FAIL: the picture is made of 2 x 2 blocks (an upscaled scale-1 drawing)")
    failed = True
if full_steps < 2000:
    print("FAIL: no sharp edges inside 2 x 2 blocks (a smoothed upscaled drawing)")
    failed = True
sys.exit(1 if failed else 0)
PY

# The first paint may take a while on a busy machine: look again until the picture passes or
# 30 s have gone by (an upscaled picture never passes).
status=1
for attempt in $(seq 30); do
    sleep 1
    xwd -silent -id "$window" >"$work/window.xwd" || { echo "FAIL: xwd"; exit 1; }
    python3 "$work/check.py" "$work/window.xwd" >"$work/check.log" 2>&1 && { status=0; break; }
done
cat "$work/check.log"
[ $status -eq 0 ] && echo "PASS (after $attempt s)"
exit $status
