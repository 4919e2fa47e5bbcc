#!/usr/bin/env bash
# Editor screenshots through oxlade-render, each a PNG of the editor's own size drawn off-screen
# without a display: the three fold states at 100 %, the folded window at 150 % and the expanded
# one at 75 %; the EQ panel stepped and continuous, the curve with the analyser, M/S with the
# link off and the trim row, each with a programme processed first so that meters and analyser
# are lit; the help overlay in English and Japanese; the preset and settings menus open. Besides
# each PNG's size, a few pixels per layout are read back for what it promises (pixels.py below).
# The PNGs are kept in $OXLADE_SCREENSHOT_DIR for reviewers.
set -u
render=${OXLADE_RENDER:?set OXLADE_RENDER to the oxlade-render binary}
out=${OXLADE_SCREENSHOT_DIR:?set OXLADE_SCREENSHOT_DIR to the folder for the screenshots}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OXLADE_DATA_DIR="$work/data"
mkdir -p "$OXLADE_DATA_DIR"
unset DISPLAY WAYLAND_DISPLAY # off-screen means no display is needed
failures=0

# The pixel reader every pixel check uses, and the checks of what each layout promises.
cat >"$work/pixels.py" <<'PY'
"""Reads an 8-bit RGB(A) PNG and checks a shot's pixels against what its layout promises.

As a program: pixels.py PNG LAYOUT SCALE CHECK... (LAYOUT folded, expanded or knobs-folded;
SCALE in percent), or pixels.py --size PNG to print "WIDTH HEIGHT". Every position comes from
the editor's layout on its 1140-unit design grid, every colour from the code that paints it."""
import math, struct, sys, zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(name):
    """(width, height) from the header alone."""
    data = open(name, "rb").read(24)
    assert data[:8] == SIGNATURE, "not a PNG"
    return struct.unpack(">II", data[16:24])


def read_png(name):
    """(width, height, pixel) with pixel(x, y) the (r, g, b) there; rows are unfiltered as
    they are asked for."""
    data = open(name, "rb").read()
    assert data[:8] == SIGNATURE, "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw, stride, rows = zlib.decompress(idat), w * bpp, []
    low7, high = int.from_bytes(b"\x7f" * stride, "little"), int.from_bytes(b"\x80" * stride, "little")

    def unfilter(y, prev):
        p = y * (stride + 1)
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        if f == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif f == 2:  # bytewise sum without carries between bytes
            a, b = int.from_bytes(line, "little"), int.from_bytes(prev, "little")
            line = bytearray((((a & low7) + (b & low7)) ^ ((a ^ b) & high)).to_bytes(stride, "little"))
        elif f == 3:
            for i in range(stride):
                line[i] = (line[i] + ((line[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
        elif f == 4:
            for i in range(bpp):
                line[i] = (line[i] + prev[i]) & 255
            for i in range(bpp, stride):
                a, b, c = line[i - bpp], prev[i], prev[i - bpp]
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - c - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        return line

    def pixel(x, y):
        while len(rows) <= y:
            rows.append(unfilter(len(rows), rows[-1] if rows else bytearray(stride)))
        return tuple(rows[y][x * bpp:x * bpp + 3])

    return w, h, pixel


def near(p, c, tolerance):
    return all(abs(u - v) <= tolerance for u, v in zip(p, c))


def over(c, alpha, under):
    """Colour c drawn with alpha over the colour under."""
    return tuple(alpha * u + (1 - alpha) * v for u, v in zip(c, under))


ACCENT, DIVIDER, PLOT = (0x2f, 0x9f, 0xe0), (0x5c, 0x5f, 0x6d), (0x0a, 0x0a, 0x0a)
BAR, TOGGLE = (0x0d, 0x0d, 0x0d), (0x1e, 0x1e, 0x1e)
BAR_EDGE = over(ACCENT, 0.7, BAR)  # the top bar's lower edge and the bottom bar's upper one
# Design-grid positions per fold state (EditorLayout::forFold): the EQ panel's top; the fold
# toggle right above the curve view or, folded, the bottom bar (the curve toggle with a divider
# on top, the knob toggle without); the curve view's top (None when folded); the window height;
# whether the knobs are shown.
LAYOUTS = {
    "folded": (296, (622, True), None, 686, True),
    "expanded": (328, (654, True), 678, 1044, True),
    "knobs-folded": (280, (368, False), 392, 794, False),
}


def main(name, layout, percent, checks):
    w, h, pixel = read_png(name)
    eq_y, (toggle_y, divided), curve_y, height, knobs = LAYOUTS[layout]
    s = w / 1140
    at = lambda v: round(v * s)  # the layout's rounding: nearest, ties to even
    assert (w, h) == (round(1140 * percent / 100), round(height * percent / 100)), "size"
    xs = [at(4), at(570), at(1136)]
    sides = [at(4), w - 1 - at(4)]  # clear of any centred text
    failed = []

    def expect(ok, what):
        if not ok:
            failed.append(what)

    def row_is(y, colour, tolerance, columns=xs):
        return all(near(pixel(x, y), colour, tolerance) for x in columns)

    def gain_zero_labels(panel_y):
        # The EQ panel's four gain scales (EQPanel::geometry, drawKnobScale): the "0" label, the
        # one nearest the gain at its default, sits 0.84 of the knob area's half-width above the
        # knob's centre and is drawn in the accent blue.
        margin = round(24 * s)
        area = round(225 * s) - 2 * margin
        c = area / 2
        for col in (30, 315, 600, 885):
            cx, cy = round(col * s) + margin + c, at(panel_y) + round(48 * s) + c - 0.84 * c
            yield [pixel(x, y) for x in range(round(cx - 6 * s), round(cx + 6 * s) + 1) for y in range(round(cy - 5 * s), round(cy + 5 * s) + 1)]

    def lit_leds():
        # The input meter's two LED rows (the trim row at 72, the meter from x 170 to 520, its
        # rows 104 and 120): LEDs drawn bright.
        return sum(max(pixel(x, at(y))) > 180 for y in (104, 120) for x in range(at(170), at(520)))

    for check in checks:
        if check == "bars":
            expect(row_is(at(40) - 1, BAR_EDGE, 10), "the top bar's edge at y %d" % (at(40) - 1))
            expect(row_is(h - at(40), BAR_EDGE, 10), "the bottom bar's edge at y %d" % (h - at(40)))
        elif check == "curve":
            # The fold toggle's dark grey runs down to the curve view or, folded, to the bottom
            # bar: there is no curve view then.
            end = h - at(40) if curve_y is None else at(curve_y)
            expect(row_is(at(toggle_y), DIVIDER, 8, sides) == divided, "the fold toggle's top edge at y %d" % at(toggle_y))
            expect(row_is(at(toggle_y) + 2, TOGGLE, 4, sides) and row_is(end - 2, TOGGLE, 4, sides), "the fold toggle from y %d to %d" % (at(toggle_y), end))
            if curve_y is not None:
                expect(row_is(at(curve_y), DIVIDER, 8), "the curve view's edge at y %d" % at(curve_y))
                # Inside the plot, clear of labels and grid lines: the view's own black.
                patch = [pixel(x, y) for x in range(at(60), at(170), 3) for y in range(at(curve_y + 12), at(curve_y + 36), 3)]
                expect(all(near(p, PLOT, 4) for p in patch), "the curve view's black below y %d" % at(curve_y))
        elif check == "knobs":
            # Shown, where this layout puts the panel; hidden, nowhere the other layouts put it.
            tops = [eq_y] if knobs else [t for t, _, _, _, shown in LAYOUTS.values() if shown]
            blue = [any(near(p, ACCENT, 40) for p in label) for top in tops for label in gain_zero_labels(top)]
            expect(all(blue) if knobs else not any(blue), "the gain knobs' 0 labels %s" % ("in the accent blue" if knobs else "absent"))
        elif check == "leds-lit":
            expect(lit_leds() > 0, "a lit LED in the input meter")
        elif check == "leds-dark":
            expect(lit_leds() == 0, "no lit LED in the input meter")
        elif check in ("help-top", "help-bottom"):
            # The help box (HelpOverlay::paint): 85 % black across the window, at the bottom or,
            # for a control in the bottom bar, at the top, at least 60 pixels high, with a
            # divider on its inner edge; the bar edge it covers shows through darkened.
            top = check == "help-top"
            rows = range(60, h // 2) if top else range(h // 2, h - 60 + 1)
            expect(any(row_is(y, DIVIDER, 8, sides) for y in rows), "the help box's divider")
            edge = at(40) - 1 if top else h - at(40)
            expect(row_is(edge, over((0, 0, 0), 0.85, BAR_EDGE), 6, sides), "the bar edge under the help box at y %d" % edge)
        elif check in ("menu-preset", "menu-settings"):
            # An open menu (OptionsMenu::paint: 0x0d0d0d at 94 %, then 0x1e1e1e at 18 %, over
            # whatever is behind) right under the top bar, below the right part of its button:
            # the preset selector at x 170 to 366, the settings button at 1104 to 1130.
            x0, x1 = (300, 350) if check == "menu-preset" else (1070, 1120)
            lo, hi = over((0x1e,) * 3, 0.18, over(BAR, 0.94, (0, 0, 0))), over((0x1e,) * 3, 0.18, over(BAR, 0.94, (255, 255, 255)))
            patch = [pixel(x, y) for x in range(at(x0), at(x1), 2) for y in range(at(44), at(49))]
            expect(all(lo[0] - 1 <= v <= hi[0] + 1 for p in patch for v in p), "the open menu under the top bar")
        else:
            raise SystemExit("unknown check " + check)
    if failed:
        print("; ".join("not found: " + f for f in failed))
        sys.exit(1)


if __name__ == "__main__":
    if sys.argv[1] == "--size":
        print(*png_size(sys.argv[2]))
    else:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:])
PY

png_size() { # prints "WIDTH HEIGHT" of a PNG file
    python3 "$work/pixels.py" --size "$1"
}

pixels() { # shot name, layout, scale in percent, checks...: the shot's pixels show what its layout promises
    local name=$1; shift
    if python3 "$work/pixels.py" "$out/$name.png" "$@" >"$work/pixels.log" 2>&1; then
        echo "ok: $name pixels (${*:3})"
    else
        echo "FAIL: $name pixels: $(tail -1 "$work/pixels.log")"; failures=$((failures + 1))
    fi
}

shot() { # name, expected "W H", renderer arguments...
    local name=$1 expected=$2; shift 2
    local file="$out/$name.png"
    if ! "$render" --screenshot "$file" --overwrite --quiet "$@" >"$work/log" 2>&1; then
        echo "FAIL: $name"; head -5 "$work/log"; failures=$((failures + 1)); return
    fi
    local size
    size=$(png_size "$file") || { echo "FAIL: $name is not a PNG"; failures=$((failures + 1)); return; }
    if [ "$size" != "$expected" ]; then
        echo "FAIL: $name is $size, expected $expected"; failures=$((failures + 1))
    else
        echo "ok: $name ($size) -> $file"
    fi
}

shot editor-folded-100 "1140 686" --layout folded
shot editor-expanded-100 "1140 1044" --layout expanded
shot editor-knobs-folded-100 "1140 794" --layout knobs-folded
shot editor-folded-150 "1710 1029" --layout folded --scale 150
shot editor-expanded-75 "855 783" --layout expanded --scale 75
# Each fold state shows its parts where its layout puts them, at every scale: the bars' edges,
# the curve view only when expanded, the EQ knobs only when shown; no meter lit without audio.
pixels editor-folded-100 folded 100 bars curve knobs leds-dark
pixels editor-expanded-100 expanded 100 bars curve knobs leds-dark
pixels editor-knobs-folded-100 knobs-folded 100 bars curve knobs leds-dark
pixels editor-folded-150 folded 150 bars curve knobs
pixels editor-expanded-75 expanded 75 bars curve knobs

# A programme to light meters and analyser: three seconds of pink noise under a bass line,
# a chord and hi-hat-like clicks, a little different per side, around -18 dBFS RMS.
python3 - "$work/programme.wav" <<'PY'
import math, random, struct, sys, wave
rate, seconds = 48000, 3.0
n = int(rate * seconds)
rnd = random.Random(1210)
def pink():
    # Paul Kellet's economy pink-noise filter over white noise.
    b0 = b1 = b2 = 0.0
    while True:
        w = rnd.uniform(-1.0, 1.0)
        b0 = 0.99765 * b0 + w * 0.0990460
        b1 = 0.96300 * b1 + w * 0.2965164
        b2 = 0.57000 * b2 + w * 1.0526913
        yield (b0 + b1 + b2 + w * 0.1848) * 0.11
pl, pr = pink(), pink()
frames = bytearray()
for i in range(n):
    t = i / rate
    beat = t % 0.5
    bass = 0.20 * math.sin(2 * math.pi * 55.0 * t) * math.exp(-beat * 3.0)
    chord = 0.05 * (math.sin(2 * math.pi * 261.6 * t) + math.sin(2 * math.pi * 329.6 * t) + math.sin(2 * math.pi * 392.0 * t))
    hat = (rnd.uniform(-1.0, 1.0) * 0.25 * math.exp(-(t % 0.125) * 90.0))
    l = next(pl) * 0.5 + bass + chord + hat
    r = next(pr) * 0.5 + bass + 0.8 * chord + 0.7 * hat
    frames += struct.pack("<hh", max(-32767, min(32767, int(l * 32767))), max(-32767, min(32767, int(r * 32767))))
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
w.writeframes(bytes(frames)); w.close()
PY
programme="$work/programme.wav"

# The EQ panel stepped (the hardware detents) and continuous (read-outs under the gain knobs).
shot eq-stepped-live "1140 686" "$programme" --layout folded --set lfGain=4 --set lfStep=100 --set lmfGain=-2 --set lmfFreq=240 --set hmfGain=6 --set hmfFreq=3000 --set hfGain=2 --set hfStep=12500
shot eq-continuous-live "1140 686" "$programme" --layout folded --set stepGain=off --set stepFreq=off --set contQ=on --set lfGain=3.5 --set lfStep=80 --set lmfGain=-2.75 --set lmfFreq=320 --set hmfGain=5.25 --set hmfFreq=2200 --set hfGain=1.5 --set hfStep=9000
# The curve with the analyser running and a boosted band.
shot curve-analyser-live "1140 1044" "$programme" --layout expanded --set hmfGain=6 --set hmfFreq=3000 --set lfGain=2 --set lfStep=100
# M/S with the link off: mid and side set differently, both curves drawn.
shot ms-unlinked-live "1140 1044" "$programme" --layout expanded --set msStereoMode=on --set stereoLink=off --set lfGain=4 --set hmfGain=-4 --set lfGainB=-2 --set hmfGainB=6 --set hfGainB=4
# The trim row with both meters lit (input pushed, output trimmed back).
shot trim-meters-live "1140 686" "$programme" --layout folded --set inputTrim=6 --set outputTrim=-3 --set drive=40
pixels eq-stepped-live folded 100 bars leds-lit
pixels trim-meters-live folded 100 bars leds-lit
# What the trim row promises, read from the pixels of a 100 % folded shot after a steady 440 Hz
# sine (both sides, 0.25 of full scale) with the input trim at +6 dB and the output trim at -3 dB:
# each meter row lights round(level + 36) + 1 LEDs, the input meter at the sine's level plus the
# trim, the output meter at the level the Practical clipper (the default; its curve from the fit
# document) gives that signal, less the output trim (the EQ is flat, M/S transparent for equal
# sides); and the input knob's scale label nearest its value (+6) is drawn in 0xff2f9fe0, the
# "0" label in white. Positions follow the row's layout at 100 %: the row at y 72, 80 high; the
# input meter from x 170, the output meter to x 970, each 64 high from y 80, LED rows centred 24
# and 40 below that; the input knob 66 wide at x 40, its labels 31.2 from its centre at
# 150 degrees x value / 24.
python3 - "$work/sine.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<hh", s, s) for s in (round(0.25 * 32767 * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(72000))))
w.close()
PY
shot trim-meters-levels "1140 686" "$work/sine.wav" --layout folded --set inputTrim=6 --set outputTrim=-3
python3 - "$out/trim-meters-levels.png" "$(dirname "$0")/../../resources/clipper_fit_asym.json" "$work" <<'PY' || failures=$((failures + 1))
import json, math, sys
sys.path.insert(0, sys.argv[3])
from pixels import read_png

_, _, pixel = read_png(sys.argv[1])

# The levels, re a full-scale sine: the input after its +6 dB trim, the output after the clipper
# (curve y = s x / (1 + (|x| / R)^N)^(1/N), s = 2^(1/N); its RMS over a period) and -3 dB.
fit = json.load(open(sys.argv[2]))["practical_mode"]
R, N = fit["R"], fit["N_pos"]
s = 2 ** (1 / N)
a = round(0.25 * 32767) / 32768 * 10 ** (6 / 20)
curve = lambda x: math.copysign(min(s * abs(x) / (1 + min(abs(x) / R, 30) ** N) ** (1 / N), R), x)
ms = sum(curve(a * math.sin(2 * math.pi * k / 4096)) ** 2 for k in range(4096)) / 4096
levels = {"input": 20 * math.log10(a), "output": 10 * math.log10(2 * ms) - 3.0}
lit = {}
for name, level in levels.items():
    assert abs((level + 36) % 1 - 0.5) > 0.1, ("too close to an LED boundary to tell", name, level)
    lit[name] = int(math.floor(level + 36 + 0.5)) + 1

# Lit LEDs: runs of bright pixels along each LED row's centre line.
spans = {"input": (170, 520), "output": (631, 970)}
for name, (x0, x1) in spans.items():
    for y in (104, 120):
        runs, previous = 0, False
        for x in range(x0, x1):
            on = max(pixel(x, y)) > 180
            runs += on and not previous
            previous = on
        assert runs == lit[name], ("%s meter, row at y %d: %d LEDs lit, expected %d (%.2f dB)" % (name, y, runs, lit[name], levels[name]))

# The input knob's labels: "+6" in the highlight colour, "0" in white.
cx, cy, radius = 40 + 33, 72 + 40, 60 * 0.5207
def label_pixels(value):
    theta = 2.6179938 * value / 24
    lx, ly = cx + math.sin(theta) * radius, cy - math.cos(theta) * radius
    return [pixel(x, y) for x in range(round(lx) - 6, round(lx) + 7) for y in range(round(ly) - 5, round(ly) + 6)]
near = lambda p, c, tolerance: all(abs(u - v) <= tolerance for u, v in zip(p, c))
assert any(near(p, (0x2f, 0x9f, 0xe0), 40) for p in label_pixels(6)), "the +6 label is not in the highlight colour"
assert not any(near(p, (0x2f, 0x9f, 0xe0), 40) for p in label_pixels(0)), "the 0 label is highlighted"
assert any(min(p) > 200 for p in label_pixels(0)), "the 0 label is not white"
print("ok: trim row pixels (input %.2f dB: %d LEDs, output %.2f dB: %d LEDs; the +6 label highlighted)" % (levels["input"], lit["input"], levels["output"], lit["output"]))
PY
# Help mode: a warning text in English and in Japanese, and a long Japanese text.
shot help-en-lecf "1140 686" --layout folded --help-key lecf
shot help-ja-lecf "1140 686" --layout folded --help-key lecf --japanese
shot help-ja-inputTrim "1140 686" --layout folded --help-key inputTrim --japanese
pixels help-en-lecf folded 100 help-top
pixels help-ja-inputTrim folded 100 help-bottom
# The longest help texts at every window scale: the box grows with its text (the English ones
# also show the arrows, drawn from the Japanese face).
for scale in 75 100 125 150; do
    size=$(python3 -c "print(round(1140 * $scale / 100), round(686 * $scale / 100))")
    shot "help-en-unityGain-$scale" "$size" --layout folded --help-key unityGain --scale $scale
    shot "help-en-styleA-$scale" "$size" --layout folded --help-key styleA --scale $scale
    shot "help-ja-mode-$scale" "$size" --layout folded --help-key mode --scale $scale --japanese
done
pixels help-en-unityGain-75 folded 75 help-bottom
# Bypassed controls (the LMF gain, Drive and Clip Gain: "muteFlags" 1 + 4 + 32 in a saved
# state): greyed label rings, the value readable, "OFF" under each knob.
"$render" --demo "$work/bypass.wav" --save-state "$work/plain.state" --quiet --set lmfGain=6 --set drive=40 >/dev/null 2>&1
python3 - "$work/plain.state" "$work/bypassed.state" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
size = struct.unpack("<I", data[4:8])[0]
xml = data[8:8 + size].replace(b'muteFlags="0"', b'muteFlags="37"')
assert b'muteFlags="37"' in xml
open(sys.argv[2], "wb").write(data[:4] + struct.pack("<I", len(xml)) + xml)
PY
shot bypassed-controls "1140 1044" --state "$work/bypassed.state" --layout expanded
# The analyser's dBFS scale on the right and the nodes at 150 %.
shot curve-analyser-150 "1710 1566" "$programme" --layout expanded --scale 150 --set hmfGain=6 --set hmfFreq=3000
# The two menus open.
shot menu-preset "1140 686" --layout folded --menu preset
shot menu-settings "1140 686" --layout folded --menu settings
pixels menu-preset folded 100 menu-preset
pixels menu-settings folded 100 menu-settings

# With audio: a second of a 1 kHz tone processed first; no audio file appears.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<hh", s, s) for s in (int(16000 * math.sin(2 * math.pi * 1000 * i / 48000)) for i in range(48000))))
w.close()
PY
before=$(ls "$work" | sort)
shot editor-expanded-live "1140 1044" "$work/tone.wav" --layout expanded --set lmfGain=6
after=$(ls "$work" | sort)
[ "$before" = "$after" ] || { echo "FAIL: the screenshot run wrote other files"; failures=$((failures + 1)); }

# Bad options are refused, and an existing file is not replaced without --overwrite.
for bad in "--scale 20" "--scale abc" "--layout sideways"; do
    # shellcheck disable=SC2086
    if "$render" --screenshot "$work/bad.png" $bad >/dev/null 2>&1; then
        echo "FAIL: accepted $bad"; failures=$((failures + 1))
    else
        echo "ok: refused $bad"
    fi
done
[ ! -e "$work/bad.png" ] || { echo "FAIL: a refused run wrote its PNG"; failures=$((failures + 1)); }
if "$render" --screenshot "$out/editor-folded-100.png" --quiet >/dev/null 2>&1; then
    echo "FAIL: replaced an existing screenshot without --overwrite"; failures=$((failures + 1))
else
    echo "ok: existing screenshot kept"
fi
if "$render" --scale 150 --demo "$work/x.wav" >/dev/null 2>&1; then
    echo "FAIL: --scale accepted without --screenshot"; failures=$((failures + 1))
else
    echo "ok: --scale needs --screenshot"
fi

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all screenshot checks passed"
