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
# Help mode: a warning text in English and in Japanese, and a long Japanese text.
shot help-en-lecf "1140 686" --layout folded --help-key lecf
shot help-ja-lecf "1140 686" --layout folded --help-key lecf --japanese
shot help-ja-inputTrim "1140 686" --layout folded --help-key inputTrim --japanese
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
