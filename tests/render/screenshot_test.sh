#!/usr/bin/env bash
# Editor screenshots through oxlade-render, each a PNG of the editor's own size drawn off-screen
# without a display: the three fold states at 100 %, the folded window at 150 % and the expanded
# one at 75 %; the EQ panel stepped and continuous, the curve with the analyser, M/S with the
# link off and the trim row, each with a programme processed first so that meters and analyser
# are lit; the help overlay in English and Japanese; the preset and settings menus open. The
# PNGs are kept in $OXLADE_SCREENSHOT_DIR for reviewers.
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

png_size() { # prints "WIDTH HEIGHT" of a PNG file
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(32)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
w, h = struct.unpack(">II", data[16:24])
print(w, h)
PY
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
python3 - "$out/trim-meters-levels.png" "$(dirname "$0")/../../resources/clipper_fit_asym.json" <<'PY' || failures=$((failures + 1))
import json, math, struct, sys, zlib

def read_png(name):
    data = open(name, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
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
    raw, stride, rows, prev, p = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp), 0
    for y in range(h):
        f, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])

pixel = read_png(sys.argv[1])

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
# The longest help texts at every window scale: the box grows with its text (the English ones
# also show the arrows, drawn from the Japanese face).
for scale in 75 100 125 150; do
    size=$(python3 -c "print(round(1140 * $scale / 100), round(686 * $scale / 100))")
    shot "help-en-unityGain-$scale" "$size" --layout folded --help-key unityGain --scale $scale
    shot "help-en-styleA-$scale" "$size" --layout folded --help-key styleA --scale $scale
    shot "help-ja-mode-$scale" "$size" --layout folded --help-key mode --scale $scale --japanese
done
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
