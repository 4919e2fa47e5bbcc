#!/usr/bin/env bash
# Command-line behaviour of oxlade-render: good runs, bad input, and never a partial output.
set -u
render=${OXLADE_RENDER:?set OXLADE_RENDER to the oxlade-render binary}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every instance starts from the user default preset in the data folder: keep ours in $work.
export OXLADE_DATA_DIR="$work/data"
mkdir -p "$OXLADE_DATA_DIR"
failures=0

check() { # description, expected exit ("0" or "nonzero"), command...
    local what=$1 expect=$2; shift 2
    local out rc
    out=$("$@" 2>&1); rc=$?
    if { [ "$expect" = 0 ] && [ $rc -ne 0 ]; } || { [ "$expect" = nonzero ] && [ $rc -eq 0 ]; }; then
        echo "FAIL: $what (exit $rc)"; echo "$out" | head -5; failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
    LAST_OUTPUT=$out
}

check "version" 0 "$render" --version
[ "$LAST_OUTPUT" = "oxlade-render ${OXLADE_PROJECT_VERSION:?}" ] \
    || { echo "FAIL: --version printed '$LAST_OUTPUT'"; failures=$((failures + 1)); }

check "list params" 0 "$render" --list-params
[ "$(echo "$LAST_OUTPUT" | grep -c -E '^(bypass|mode|lfStepB) ')" = 3 ] || { echo "FAIL: list lacks rows"; failures=$((failures + 1)); }

check "list params as JSON" 0 "$render" --list-params --json --set lmfGain=6
python3 - "$LAST_OUTPUT" <<'PY' || failures=$((failures + 1))
import json, sys
rows = json.loads(sys.argv[1])
assert len(rows) == 49, len(rows)
lmf = [r for r in rows if r["id"] == "lmfGain"][0]
assert lmf["current"] == "6.00 dB", lmf
assert rows[0]["id"] == "bypass" and rows[-1]["id"] == "mode"
print("ok: JSON rows")
PY

check "demo renders" 0 "$render" --demo "$work/demo.wav" --quiet
[ -s "$work/demo.wav" ] || { echo "FAIL: no demo output"; failures=$((failures + 1)); }
# The demo's levels, from its programme and settings: ten seconds of stereo at 48 kHz; where the
# programme is the same on both sides (the sweep, the kick) and the settings are linked, so is
# the output (once the earlier sections' tails have gone, 0.5 s into each); the noise bursts
# alternate sides with the other side at 0.3 of the burst (10.46 dB down; the Practical
# clipper, 3 dB of clip gain ahead of it, compresses the louder side by a few tenths of a dB);
# the kick drives the clipper into its ceiling, so its peak is the rail (from the clipper's fit
# document) times the -3 dB output trim, within the few tenths the DC blocker after the clipper
# moves a clipped low-frequency peak, and nothing in the demo goes beyond that.
python3 - "$work/demo.wav" "$(dirname "$0")/../../resources/clipper_fit_asym.json" <<'PY' || failures=$((failures + 1))
import json, math, struct, sys
b = open(sys.argv[1], "rb").read()
pos, fmt, data = 12, None, None
while pos + 8 <= len(b):
    cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
    if cid == b"fmt ":
        fmt = struct.unpack("<HHIIHH", b[pos + 8:pos + 24])
    elif cid == b"data":
        data = b[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
tag, channels, rate, _, _, bits = fmt
assert (channels, rate) == (2, 48000), fmt
width = bits // 8
if tag == 3:
    v = struct.unpack("<%df" % (len(data) // 4), data)
else:
    scale = float(1 << (bits - 1))
    v = [int.from_bytes(data[i:i + width], "little", signed=True) / scale for i in range(0, len(data), width)]
left, right = v[0::2], v[1::2]
assert len(left) == 10 * rate, len(left)
span = lambda x, a, b: x[int(a * rate):int(b * rate)]
db = lambda x: 20 * math.log10(x)
rms = lambda x: math.sqrt(sum(s * s for s in x) / len(x))
peak = lambda x: max(abs(s) for s in x)

for a, b in ((3.0, 5.5), (8.0, 10.0)):
    d = max(abs(l - r) for l, r in zip(span(left, a, b), span(right, a, b)))
    assert d < 1e-5, ("left and right differ", a, b, d)
for k in range(8):
    a = 5.5 + 0.25 * k
    ratio = db(rms(span(left, a, a + 0.15)) / rms(span(right, a, a + 0.15)))
    want = db(1 / 0.3) * (1 if k % 2 == 0 else -1)
    assert abs(ratio - want) < 0.5, ("burst", k, ratio, want)
rail = json.load(open(sys.argv[2]))["practical_mode"]["R"]
ceiling = db(rail) - 3.0
kick = db(peak(span(left, 7.5, 10.0)))
assert abs(kick - ceiling) < 0.5, ("kick peak", kick, ceiling)
top = db(max(peak(left), peak(right)))
assert top < ceiling + 0.5, ("demo peak", top, ceiling)
print("ok: demo levels (bursts %.2f dB apart, kick peak %.2f dBFS against a ceiling of %.2f dBFS)" % (db(rms(span(left, 5.5, 5.65)) / rms(span(right, 5.5, 5.65))), kick, ceiling))
PY

check "existing output is not replaced" nonzero "$render" --demo "$work/demo.wav" --quiet
check "overwrite replaces" 0 "$render" --demo "$work/demo.wav" --quiet --overwrite

# A mono 44.1 kHz file through the resampled path, 24-bit and float, odd block size.
python3 - "$work/mono.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(44100)))
w.close()
PY
check "mono file, odd block, float out" 0 "$render" "$work/mono.wav" "$work/mono-out.wav" --block 333 --float --set outputTrim=-6 --quiet
python3 - "$work/mono-out.wav" <<'PY' || failures=$((failures + 1))
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
pos, fmt = 12, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if cid == b"fmt ":
        fmt = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
assert fmt is not None, "no fmt chunk"
tag, channels, rate = struct.unpack("<HHI", fmt[:8])
bits = struct.unpack("<H", fmt[14:16])[0]
assert (channels, rate, bits) == (1, 44100, 32), (channels, rate, bits)
print("ok: mono float output format")
PY

# Automation: the same options give the same output, bit for bit, at any block size (nothing
# here waits for a fade), and a change lands where it is placed.
auto="--float --quiet --automate outputTrim=0.5:-12 --automate lmfGain=0.25:9,0.75:0"
check "automate" 0 "$render" "$work/mono.wav" "$work/auto-a.wav" $auto
check "automate again" 0 "$render" "$work/mono.wav" "$work/auto-b.wav" $auto
check "automate, block 333" 0 "$render" "$work/mono.wav" "$work/auto-c.wav" $auto --block 333
cmp -s "$work/auto-a.wav" "$work/auto-b.wav" || { echo "FAIL: two renders of the same automation differ"; failures=$((failures + 1)); }
cmp -s "$work/auto-a.wav" "$work/auto-c.wav" || { echo "FAIL: the block size changed the automated render"; failures=$((failures + 1)); }
python3 - "$work/auto-a.wav" <<'PY' || failures=$((failures + 1))
import math, struct, sys
data = open(sys.argv[1], "rb").read()
pos, samples = 12, None
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if cid == b"data":
        samples = struct.unpack("<%df" % (size // 4), data[pos + 8:pos + 8 + size])
    pos += 8 + size + (size & 1)
def rms(a, b):
    part = samples[int(a * 44100):int(b * 44100)]
    return math.sqrt(sum(v * v for v in part) / len(part))
step = 20 * math.log10(rms(0.55, 0.70) / rms(0.40, 0.48))
assert abs(step + 12.0) < 0.1, step  # the output trim fell by 12 dB at 0.5 s
boost = 20 * math.log10(rms(0.40, 0.48) / rms(0.05, 0.2))
assert boost > 1.0, boost            # the LMF boost from 0.25 s is there
print("ok: automation lands on time (%.2f dB, %.2f dB)" % (step, boost))
PY
check "automate: bad time" nonzero "$render" "$work/mono.wav" "$work/x.wav" --automate outputTrim=soon:3
check "automate: no value" nonzero "$render" "$work/mono.wav" "$work/x.wav" --automate outputTrim=1
check "automate: unknown ID" nonzero "$render" "$work/mono.wav" "$work/x.wav" --automate nosuch=1:2
check "automate: bad value" nonzero "$render" "$work/mono.wav" "$work/x.wav" --automate clipper=1:Medium
echo "$LAST_OUTPUT" | grep -q "cannot parse 'Medium'" || { echo "FAIL: automation value error text"; failures=$((failures + 1)); }
[ ! -e "$work/x.wav" ] || { echo "FAIL: a failed automation run left an output file"; failures=$((failures + 1)); }

# The documented input formats: the same samples as WAV, AIFF and FLAC (encoded by the flac
# tool) render to the same output.
python3 - "$work/mono.wav" "$work/mono.aiff" <<'PY'
import aifc, struct, sys, wave
w = wave.open(sys.argv[1]); frames = w.readframes(w.getnframes())
a = aifc.open(sys.argv[2], "wb"); a.setnchannels(1); a.setsampwidth(2); a.setframerate(w.getframerate())
samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
a.writeframes(struct.pack(">%dh" % len(samples), *samples)); a.close()
PY
flac --silent --force -o "$work/mono.flac" "$work/mono.wav" || { echo "FAIL: flac encoder"; failures=$((failures + 1)); }
check "render WAV" 0 "$render" "$work/mono.wav" "$work/from-wav.wav" --set drive=30 --quiet
for fmt in aiff flac; do
    check "render ${fmt^^}" 0 "$render" "$work/mono.$fmt" "$work/from-$fmt.wav" --set drive=30 --quiet
    cmp -s "$work/from-wav.wav" "$work/from-$fmt.wav" && echo "ok: ${fmt^^} input renders like WAV" \
        || { echo "FAIL: ${fmt^^} input renders differently from WAV"; failures=$((failures + 1)); }
done
printf 'fLaC broken' > "$work/broken.flac"
check "broken FLAC refused" nonzero "$render" "$work/broken.flac" "$work/x.wav"

check "EQ response" 0 "$render" --set lfGain=6 --set hmfGain=-4 --response 0
python3 - "$LAST_OUTPUT" <<'PY' || failures=$((failures + 1))
import sys
rows = [l.split() for l in sys.argv[1].splitlines() if l and not l.startswith("#")]
resp = {float(r[0]): float(r[2]) for r in rows}
assert len(resp) == 60, len(resp)  # 20 Hz to 20 kHz in sixths of an octave
lo, hi = resp[min(resp)], resp[min(resp, key=lambda f: abs(f - 3000))]
assert 5.0 < lo <= 6.5, lo     # low shelf +6 dB at 50 Hz: nearly all of it at 20 Hz
assert -4.5 < hi < -3.0, hi    # HMF bell -4 dB centred at 3 kHz
assert abs(resp[max(resp)]) < 0.5, resp[max(resp)]
print("ok: response figures")
PY
check "response channel checked" nonzero "$render" --response 2

check "state save" 0 "$render" --set lmfGain=6 --set clipper=Accurate --save-state "$work/state.bin"
check "state load" 0 "$render" --state "$work/state.bin" --list-params
echo "$LAST_OUTPUT" | grep -q -E '^clipper .*Accurate$' || { echo "FAIL: state not restored"; failures=$((failures + 1)); }

# Preset files: written after the --set options, loaded before them.
check "preset save" 0 "$render" --set drive=40 --set clipper=Accurate --set oversample=x4 --save-preset "$work/warm.hlpd"
grep -q '<Parameters clipperV2="1">' "$work/warm.hlpd" || { echo "FAIL: preset root"; failures=$((failures + 1)); }
check "preset load" 0 "$render" --preset "$work/warm.hlpd" --set outputTrim=-2 --list-params
echo "$LAST_OUTPUT" | grep -q -E '^clipper .*Accurate$' || { echo "FAIL: preset clipper not loaded"; failures=$((failures + 1)); }
echo "$LAST_OUTPUT" | grep -q -E '^drive .* 40.00 %$' || { echo "FAIL: preset drive not loaded"; failures=$((failures + 1)); }
echo "$LAST_OUTPUT" | grep -q -E '^outputTrim .* -2.00 dB$' || { echo "FAIL: --set after --preset"; failures=$((failures + 1)); }
echo "$LAST_OUTPUT" | grep -q -E '^oversample .* x1$' || { echo "FAIL: a preset load keeps oversample"; failures=$((failures + 1)); }
check "--set overrides the preset" 0 "$render" --preset "$work/warm.hlpd" --set drive=5 --list-params
echo "$LAST_OUTPUT" | grep -q -E '^drive .* 5.00 %$' || { echo "FAIL: --set did not win over --preset"; failures=$((failures + 1)); }
check "a WAV is not a preset" nonzero "$render" --preset "$work/mono.wav" --list-params
echo "$LAST_OUTPUT" | grep -q "not an Oxlade preset file" || { echo "FAIL: preset error text"; failures=$((failures + 1)); }
check "missing preset" nonzero "$render" --preset "$work/none.hlpd" --list-params
check "preset into a missing folder" nonzero "$render" --save-preset "$work/no/such/dir/x.hlpd"

# Measurement: a -8.73 dBFS 440 Hz sine, clipper off, output trim -6 dB.
check "measure" 0 "$render" "$work/mono.wav" "$work/measured.wav" --set clipper=OFF --set outputTrim=-6 --measure --quiet
python3 - "$work/mono.wav" "$LAST_OUTPUT" <<'PY' || failures=$((failures + 1))
import math, re, struct, sys, wave
w = wave.open(sys.argv[1]); frames = w.readframes(w.getnframes())
x = [s / 32768.0 for s in struct.unpack("<%dh" % (len(frames) // 2), frames)]
peak = 20 * math.log10(max(abs(v) for v in x))
sine_rms = 10 * math.log10(2 * sum(v * v for v in x) / len(x))
text = sys.argv[2]
def row(name):
    m = re.search(name + r" *: peak +(\S+) dBFS, RMS +(\S+) dBFS, RMS re sine +(\S+) dB, K-weighted +(\S+) dB", text)
    assert m, text
    return [float(v) for v in m.groups()]
inp, out = row("input"), row("output")
assert abs(inp[0] - peak) < 0.01, (inp, peak)
assert abs(inp[2] - sine_rms) < 0.01, (inp, sine_rms)
assert abs(inp[3] - inp[2]) < 0.5, inp  # K-weighting is close to flat at 440 Hz
auto_in = float(re.search(r"auto input : +(\S+) dB", text).group(1))
auto_out = float(re.search(r"auto output: +(\S+) dB", text).group(1))
assert abs(auto_in - (-18 - sine_rms)) < 0.01, auto_in
assert abs(auto_out - 6.0) < 0.05, auto_out  # only the output trim changes the level
assert abs(out[2] - (sine_rms - 6.0)) < 0.05, out
print("ok: measured figures")
PY

# File names outside ASCII and with spaces, taken as UTF-8 and named so in the summary line.
odd="$work/ünï côde 日本"
mkdir -p "$odd"
cp "$work/mono.wav" "$odd/in put ü.wav"
check "non-ASCII, spaced file names" 0 "$render" "$odd/in put ü.wav" "$odd/dé mo 出力.wav" --set clipper=OFF
[ -s "$odd/dé mo 出力.wav" ] || { echo "FAIL: no output under its non-ASCII name"; ls "$odd"; failures=$((failures + 1)); }
grep -qF "$odd/dé mo 出力.wav: " <<<"$LAST_OUTPUT" \
    || { echo "FAIL: summary line for the non-ASCII name: $LAST_OUTPUT"; failures=$((failures + 1)); }
mkdir -p "$odd/out é"
check "non-ASCII names in a batch" 0 "$render" --out-dir "$odd/out é" "$odd/in put ü.wav" --jobs 1 --set clipper=OFF
grep -qF "$odd/out é/in put ü.wav: " <<<"$LAST_OUTPUT" && grep -q "^batch: 1 of 1 files rendered" <<<"$LAST_OUTPUT" \
    || { echo "FAIL: batch summary for the non-ASCII name: $LAST_OUTPUT"; failures=$((failures + 1)); }

# Alignment: at 44.1 kHz the chain converts to 48 kHz and back (32 samples of latency). The
# renderer compensates: with only the DC blocker left colouring (EQ and clipper off, no drive) the
# output is the input itself through the DC blocker, sample for sample, at the same index (the
# converters' 90 dB design leaves a few 1e-5 at these levels); with --no-latency-compensation it
# is the same 32 samples later. The reference is the input file, through the DC blocker
# y[n] = C y[n-1] + x[n] - x[n-1], C = 1 - 4 pi / fs, computed here.
python3 - "$work/align.wav" <<'PY'
import math, random, struct, sys
rate, n = 44100, 22050
random.seed(3)
phases = [random.random() * 2 * math.pi for _ in range(3)]
left = [0.3 * math.sin(2 * math.pi * 1000 * i / rate + phases[0]) + 0.2 * math.sin(2 * math.pi * 6300 * i / rate + phases[1]) for i in range(n)]
right = [0.4 * math.sin(2 * math.pi * 2500 * i / rate + phases[2]) for i in range(n)]
data = b"".join(struct.pack("<ff", l, r) for l, r in zip(left, right))
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
riff = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(riff)) + riff)
PY
neutral=(--set eqOn=off --set eqOnB=off --set clipper=OFF --set drive=0 --float --quiet)
check "render at 44.1 kHz" 0 "$render" "$work/align.wav" "$work/aligned.wav" "${neutral[@]}"
check "render at 44.1 kHz, no latency compensation" 0 "$render" "$work/align.wav" "$work/late.wav" "${neutral[@]}" --no-latency-compensation
python3 - "$work/align.wav" "$work/aligned.wav" "$work/late.wav" <<'PY' || failures=$((failures + 1))
import math, struct, sys

def read(name):
    b = open(name, "rb").read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", b[pos + 8:pos + 24])
        elif cid == b"data":
            data = b[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    assert fmt[5] == 32 and fmt[1] == 2, (name, fmt)
    v = struct.unpack("<%df" % (len(data) // 4), data)
    return fmt[2], [v[0::2], v[1::2]]

rate, x = read(sys.argv[1])
c = 1.0 - 4.0 * math.pi / rate
def dc_blocked(s):
    y, x1, y1 = [], 0.0, 0.0
    for v in s:
        y1 = c * y1 + v - x1
        x1 = v
        y.append(y1)
    return y
ref = [dc_blocked(ch) for ch in x]
for name, delay in ((sys.argv[2], 0), (sys.argv[3], 32)):
    out_rate, y = read(name)
    assert out_rate == rate and len(y[0]) == len(x[0]), (name, out_rate, len(y[0]))
    for ch in range(2):
        # The lag that lines the output up with the reference best, then the error at that lag,
        # away from the start (the converters fill up) and the end.
        def error(lag):
            return max(abs(y[ch][i] - ref[ch][i - lag]) for i in range(2000, len(x[0]) - 100))
        best = min(range(-40, 41), key=error)
        assert best == delay, (name, ch, best, delay)
        assert error(delay) < 2e-4, (name, ch, error(delay))
    print("ok: %s lines up with the input %d samples later (max |error| %.1e)" % (name.split("/")[-1], delay, error(delay)))
PY

# Batches: three inputs with one setting (neural engine, automation of a band and the output
# trim), the last one corrupt, two at a time. The good ones render exactly as single renders do,
# the corrupt one is named in the error, the exit status says one failed, and the folder holds
# the two outputs and nothing else.
batch_opts=(--set mode=Hybrid --set hybridMode=Hybrid --set drive=60 --automate lmfGain=0.1:8 --automate outputTrim=0.3:-4 --float --quiet)
mkdir -p "$work/batch" "$work/batch-in"
cp "$work/mono.wav" "$work/batch-in/first.wav"
cp "$work/align.wav" "$work/batch-in/second.wav"
printf 'RIFF\044\0\0\0WAVEfmt \020\0\0\0not a format chunk' > "$work/batch-in/third.wav"
check "batch with a corrupt input" nonzero "$render" "${batch_opts[@]}" --jobs 2 --out-dir "$work/batch" \
    "$work/batch-in/first.wav" "$work/batch-in/second.wav" "$work/batch-in/third.wav"
echo "$LAST_OUTPUT" | grep -q "unreadable or unsupported audio format: .*third.wav" \
    || { echo "FAIL: batch error text: $LAST_OUTPUT"; failures=$((failures + 1)); }
echo "$LAST_OUTPUT" | grep -q "1 of 3 files failed: third.wav" || { echo "FAIL: batch failure summary"; failures=$((failures + 1)); }
[ "$(cd "$work/batch" && ls -A | tr '\n' ' ')" = "first.wav second.wav " ] \
    || { echo "FAIL: batch folder holds: $(ls -A "$work/batch")"; failures=$((failures + 1)); }
for name in first second; do
    check "single render of $name" 0 "$render" "${batch_opts[@]}" "$work/batch-in/$name.wav" "$work/single-$name.wav"
    cmp -s "$work/single-$name.wav" "$work/batch/$name.wav" && echo "ok: batch output $name.wav equals the single render" \
        || { echo "FAIL: batch output $name.wav differs from the single render"; failures=$((failures + 1)); }
done
check "batch: existing outputs are kept" nonzero "$render" --quiet --out-dir "$work/batch" "$work/batch-in/first.wav"
check "batch: one output name for two inputs" nonzero "$render" --out-dir "$work/batch" "$work/mono.wav" "$work/mono.flac"
check "--jobs without --out-dir" nonzero "$render" --jobs 2 "$work/mono.wav" "$work/x.wav"

echo "good" > "$work/keep.wav"
check "missing input" nonzero "$render" "$work/nope.wav" "$work/x.wav"
check "unknown parameter" nonzero "$render" --set nosuch=1 "$work/mono.wav" "$work/x.wav"
check "unparsable value" nonzero "$render" --set lmfGain=loud "$work/mono.wav" "$work/x.wav"
check "unparsable choice" nonzero "$render" --set clipper=Medium "$work/mono.wav" "$work/x.wav"
check "unreadable format" nonzero "$render" "$work/keep.wav" "$work/x.wav"
[ ! -e "$work/x.wav" ] || { echo "FAIL: a failed run left an output file"; failures=$((failures + 1)); }
check "unreadable input never replaces output" nonzero "$render" "$work/keep.wav" "$work/keep.wav" --overwrite
[ "$(cat "$work/keep.wav")" = good ] || { echo "FAIL: output replaced by a failed run"; failures=$((failures + 1)); }

# The renderer touches no user folder unless asked: with HOME and the data folder pointed at an
# empty folder, renders, listings, state and preset writes elsewhere leave it empty; only
# --user-default reads (and, when missing, creates) the User Default preset there.
home="$work/home"
mkdir -p "$home"
untouched() { # description, command...
    local what=$1; shift
    local out rc
    out=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" OXLADE_DATA_DIR="$home" "$@" 2>&1); rc=$?
    if [ $rc -ne 0 ]; then
        echo "FAIL: $what (exit $rc)"; echo "$out" | head -5; failures=$((failures + 1))
    elif [ -n "$(ls -A "$home")" ]; then
        echo "FAIL: $what wrote into the user folder:"; (cd "$home" && find . -mindepth 1 | head -5)
        failures=$((failures + 1)); rm -rf "${home:?}"/* "$home"/.[!.]*
    else
        echo "ok: $what leaves the user folder alone"
    fi
}
untouched "list params" "$render" --list-params
untouched "render" "$render" "$work/mono.wav" "$work/home-out.wav" --quiet --overwrite
untouched "state and preset writes" "$render" --set lmfGain=6 --save-state "$work/home.bin" --save-preset "$work/home.hlpd"
untouched "state load and response" "$render" --state "$work/home.bin" --response 0
out=$(env -u XDG_CONFIG_HOME HOME="$home" OXLADE_DATA_DIR="$home" "$render" --user-default --list-params 2>&1) \
    || { echo "FAIL: --user-default run"; failures=$((failures + 1)); }
[ -f "$home/Harlund/Oxlade/Presets/User Default.hlpd" ] \
    && echo "ok: --user-default creates the missing User Default preset" \
    || { echo "FAIL: --user-default did not create the User Default preset"; failures=$((failures + 1)); }

# More than two channels is refused.
python3 - "$work/quad.wav" <<'PY'
import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(4); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"\0\0" * 4 * 4800); w.close()
PY
check "four channels refused" nonzero "$render" "$work/quad.wav" "$work/q.wav"
echo "$LAST_OUTPUT" | grep -q "mono or stereo" || { echo "FAIL: channel error text"; failures=$((failures + 1)); }

# Inputs the renderer cannot trust end the run with a message and a non-zero exit, and nothing
# is written; no output replaces an input, a folder or (without --overwrite) an existing file.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def wav(name, claimed_frames, real_frames):
    data = b"\0\0" * real_frames
    fmt = struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", claimed_frames * 2) + data
    open(f"{work}/{name}", "wb").write(b"RIFF" + struct.pack("<I", 36 + claimed_frames * 2) + body)
wav("huge-claim.wav", 0x7FFFFFF0 // 2, 200)   # a few hundred bytes claiming 2 GB
wav("long-claim.wav", 200_000_000, 2400)      # claiming 400 MB
# A FLAC of 42 bytes whose stream information claims 2^31 - 1 samples of stereo at 48 kHz.
info = struct.pack(">HH", 4096, 4096) + b"\0" * 6
bits = (48000 << 44) | (1 << 41) | (15 << 36) | (2**31 - 1)
info += bits.to_bytes(8, "big") + b"\0" * 16
open(f"{work}/huge-claim.flac", "wb").write(b"fLaC" + bytes([0x80, 0, 0, 34]) + info)
open(f"{work}/noise.bin", "wb").write(bytes((i * 7919) % 256 for i in range(600)))
PY
for input in huge-claim.wav long-claim.wav huge-claim.flac; do
    rm -f "$work/claim-out.wav"
    # With the address space of a modest machine, so a claim cannot be met by overcommitted memory.
    check "length claim refused: $input" nonzero bash -c "ulimit -v 4194304; exec \"\$0\" \"\$@\"" "$render" "$work/$input" "$work/claim-out.wav" --quiet
    echo "$LAST_OUTPUT" | grep -q "oxlade-render: " || { echo "FAIL: no message for $input: $LAST_OUTPUT"; failures=$((failures + 1)); }
    [ ! -e "$work/claim-out.wav" ] || { echo "FAIL: $input left an output"; failures=$((failures + 1)); }
done
check "a device is not an input" nonzero "$render" /dev/zero "$work/claim-out.wav" --quiet

# A full disk (a file-size limit) fails the render and keeps the file it would have replaced,
# also when only the last few kilobytes (the writer's buffer, flushed on closing) find no room.
"$render" "$work/mono.wav" "$work/full-ref.wav" --quiet
blocks=$(( ($(stat -c %s "$work/full-ref.wav") - 4096) / 1024 ))
rm -f "$work/full-ref.wav"
echo "older" > "$work/full.wav"
check "full disk" nonzero bash -c "trap '' XFSZ; ulimit -f $blocks; exec \"\$0\" \"\$@\"" "$render" "$work/mono.wav" "$work/full.wav" --quiet --overwrite
[ "$(cat "$work/full.wav")" = older ] || { echo "FAIL: a failed write replaced the output"; failures=$((failures + 1)); }
[ -z "$(find "$work" -maxdepth 1 -name 'full*' ! -name full.wav)" ] || { echo "FAIL: partial file left"; failures=$((failures + 1)); }

cp "$work/mono.wav" "$work/self.wav"
check "output equal to input, with --overwrite" nonzero "$render" "$work/self.wav" "$work/./self.wav" --quiet --overwrite
cmp -s "$work/mono.wav" "$work/self.wav" || { echo "FAIL: the input was replaced"; failures=$((failures + 1)); }
mkdir -p "$work/empty-dir"
check "a folder as output, with --overwrite" nonzero "$render" "$work/mono.wav" "$work/empty-dir" --quiet --overwrite
[ -d "$work/empty-dir" ] || { echo "FAIL: the folder was deleted"; failures=$((failures + 1)); }
cp "$work/state.bin" "$work/state-kept.bin"
check "--save-state keeps an existing file" nonzero "$render" --set lmfGain=-3 --save-state "$work/state-kept.bin"
cmp -s "$work/state.bin" "$work/state-kept.bin" || { echo "FAIL: --save-state replaced a file"; failures=$((failures + 1)); }
cp "$work/warm.hlpd" "$work/warm-kept.hlpd"
check "--save-preset keeps an existing file" nonzero "$render" --set drive=3 --save-preset "$work/warm-kept.hlpd"
cmp -s "$work/warm.hlpd" "$work/warm-kept.hlpd" || { echo "FAIL: --save-preset replaced a file"; failures=$((failures + 1)); }
check "--save-state over its own --state input" nonzero "$render" --state "$work/state-kept.bin" --save-state "$work/state-kept.bin" --overwrite
check "--save-state --overwrite replaces" 0 "$render" --set lmfGain=-3 --save-state "$work/state-kept.bin" --overwrite

for bad in noise.bin warm.hlpd mono.wav; do
    check "--state $bad is refused" nonzero "$render" --state "$work/$bad" --list-params
    echo "$LAST_OUTPUT" | grep -q -E "not an Oxlade state|cannot read state" || { echo "FAIL: state error text: $LAST_OUTPUT"; failures=$((failures + 1)); }
done
check "--state of a device is refused" nonzero "$render" --state /dev/zero --list-params

[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all renderer checks passed"
