#!/usr/bin/env bash
# The Windows build (scripts/build-windows) under wine, headless:
#   1. oxlade-render.exe renders a short signal with the line-stage model, EQ, clipper and
#      oversampling engaged; its output is compared with this build's renderer for the same
#      settings, once per neural-kernel variant both can run (OXLADE_WAVENET_KERNEL).
#   2. the Windows CLAP test host (tests/clap/) runs its checks on the Windows Oxlade.clap, its
#      editor in a Win32 window on a virtual X display included.
#   3. the Windows hosting test loads the Windows VST3 through JUCE's Windows VST3 host:
#      parameters, latency, processed audio, a state round trip, restores racing an A/B switch,
#      and the editor opened, resized and closed (on a virtual X display).
# Exits 77 (CTest: skipped) when there is no Windows build (OXLADE_SKIP_WINDOWS=1 builds none);
# with a Windows build, a missing tool (wine, the mingw objdump; scripts/setup installs both) is
# a failure.
# Environment: OXLADE_RENDER (this build's renderer), OXLADE_WINDOWS_BUILD (the Windows build
# folder).
set -euo pipefail

skip() {
    echo "windows: skipped, $1"
    exit 77
}

[ "${OXLADE_SKIP_WINDOWS:-0}" != "1" ] || skip "OXLADE_SKIP_WINDOWS=1 (the Windows build may be stale)"

fail() {
    echo "windows: FAILED, $1"
    exit 1
}

winbuild="${OXLADE_WINDOWS_BUILD:?}"
render_exe="$winbuild/oxlade-render.exe"
host_exe="$winbuild/oxlade_host_tests.exe"
vst3="$winbuild/Oxlade_artefacts/Release/VST3/Oxlade.vst3"
clap="$winbuild/Oxlade_artefacts/Release/CLAP/Oxlade.clap"
clap_exe="$winbuild/oxlade_clap_tests.exe"
for f in "$render_exe" "$host_exe" "$vst3/Contents/x86_64-win/Oxlade.vst3" "$clap" "$clap_exe"; do
    [ -e "$f" ] || skip "no Windows build ($f missing; scripts/build-windows makes it)"
done
linux_render="${OXLADE_RENDER:?}"

wine=""
for candidate in wine64 wine /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine=$(command -v "$candidate")
        break
    fi
done
[ -n "$wine" ] || fail "wine is not installed (scripts/setup installs wine64)"
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
[ -n "$objdump" ] || fail "x86_64-w64-mingw32-objdump is not installed (binutils-mingw-w64-x86-64; scripts/setup installs it)"

# A private wine prefix inside the Windows build, no Mono or Gecko installers, quiet. No display:
# the renderer needs none (wine's null driver serves JUCE's hidden message window); the editor
# checks of the hosting test get a virtual one (Xvfb).
export WINEPREFIX
WINEPREFIX="$(cd "$winbuild" && pwd)/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
run_wine() { "$wine" "$@"; }

# Static linking: every DLL the plug-in and the programs import is one Windows itself provides
# (wine's prefix holds its own build of each system DLL), none of the compiler's runtime DLLs.
run_wine cmd /c exit >/dev/null 2>&1 || true # creates the prefix on first use
system32="$WINEPREFIX/drive_c/windows/system32"
[ -d "$system32" ] || fail "wine made no prefix with a system32 folder ($system32)"
for binary in "$vst3/Contents/x86_64-win/Oxlade.vst3" "$clap" "$render_exe" "$host_exe" "$clap_exe"; do
    headers=$("$objdump" -p "$binary") || fail "$objdump cannot read $binary"
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$headers")
    [ -n "$imports" ] || fail "no imports read from $binary"
    for dll in $imports; do
        if [ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
            fail "$(basename "$binary") imports $dll, which is not a Windows system DLL"
        fi
    done
    echo "windows: $(basename "$binary") imports system DLLs only ($(echo $imports | wc -w))"
done
# Each module exports its format's entry points and nothing else.
exports_of() {
    "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' '
}
exports=$(exports_of "$vst3/Contents/x86_64-win/Oxlade.vst3")
[ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "Oxlade.vst3 exports: $exports"
echo "windows: Oxlade.vst3 exports $exports"
exports=$(exports_of "$clap")
[ "$exports" = "clap_entry " ] || fail "Oxlade.clap exports: $exports"
echo "windows: Oxlade.clap exports $exports"
# Each module and program carries a version resource naming the product and the build's version.
python3 - "$(cat "$winbuild/oxlade-version")" "$vst3/Contents/x86_64-win/Oxlade.vst3" "$clap" "$render_exe" <<'PY' || fail "version resources"
import struct, sys
version = sys.argv[1].strip()
wanted = tuple(int(p) for p in version.split("."))
def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"
for path in sys.argv[2:]:
    data = open(path, "rb").read()
    # The resource's VS_FIXEDFILEINFO follows its key (the signature alone may also stand in code).
    key = data.find(utf16("VS_VERSION_INFO"))
    assert key >= 0, "%s: no version resource" % path
    at = data.find(struct.pack("<I", 0xFEEF04BD), key)  # VS_FIXEDFILEINFO
    assert at >= 0, "%s: no version resource" % path
    file_ms, file_ls, product_ms, product_ls = struct.unpack("<4I", data[at + 8 : at + 24])
    got = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16)
    assert got == wanted and (product_ms, product_ls) == (file_ms, file_ls), (path, got, wanted)
    for key, value in (("ProductName", "Oxlade"), ("ProductVersion", version), ("FileVersion", version), ("CompanyName", "Harlund")):
        k = data.find(utf16(key), at)
        assert k >= 0, "%s: no %s" % (path, key)
        # The value follows its key, aligned to four bytes.
        v = k + len(utf16(key))
        v += (-v) % 4
        assert data[v : v + len(utf16(value))] == utf16(value), (path, key, data[v : v + 40])
    print("windows: %s: version resource %s" % (path.rsplit("/", 1)[-1], version))
PY

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export OXLADE_DATA_DIR="$work/data" OXLADE_UPDATE_URL=http://127.0.0.1:1/oxlade/version.json
mkdir -p data

# Half a second of stereo programme at 48 kHz: a rising sweep on the left, noise and a low tone on
# the right, peaks near -6 dBFS, 32-bit float.
python3 - <<'PY'
import math, random, struct
rate, n = 48000, 24000
random.seed(7)
frames = []
for i in range(n):
    t = i / rate
    left = 0.45 * math.sin(2 * math.pi * (60 * t + 0.5 * (8000 - 60) * t * t / (n / rate)))
    right = 0.25 * math.sin(2 * math.pi * 110 * t) + 0.2 * (random.random() * 2 - 1)
    frames.append(struct.pack('<ff', left, right))
data = b''.join(frames)
fmt = struct.pack('<HHIIHH', 3, 2, rate, rate * 8, 8, 32)
riff = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open('input.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(riff)) + riff)
PY

settings=(--set mode=Hybrid --set hybridMode=Hybrid --set drive=60 --set lmfGain=4.5 --set hfGain=-3
          --set clipper=Accurate --set clipperDrive=6 --set oversample=x2 --float)

# One render per requested variant and per build (an unset request: each build's own choice);
# the renderer's summary names the variant that ran, which may differ from the request when the
# processor, or wine, cannot run it.
kernels=(scalar sse avx avx2 avx512 default)
for k in "${kernels[@]}"; do
    request=$k
    [ "$k" = default ] && request=""
    OXLADE_WAVENET_KERNEL=$request "$linux_render" "${settings[@]}" input.wav "linux-$k.wav" >"linux-$k.txt"
    OXLADE_WAVENET_KERNEL=$request run_wine "$render_exe" "${settings[@]}" input.wav "windows-$k.wav" >"windows-$k.txt"
done

python3 - "${kernels[@]}" <<'PY'
import re, struct, sys

def read(name):
    b = open(name, 'rb').read()
    assert b[:4] == b'RIFF' and b[8:12] == b'WAVE', name
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack('<I', b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    # 32-bit float, as format 3 or as WAVE_FORMAT_EXTENSIBLE
    assert fmt is not None and fmt[5] == 32 and fmt[0] in (3, 0xFFFE), (name, fmt)
    return struct.unpack('<%df' % (len(data) // 4), data)

def kernel(name):
    # The summary line names one of the engine's kernels in plain ASCII; anything else (a line
    # printed through a wide format, say) fails here rather than loosening the tolerance.
    text = open(name, encoding='utf-8', errors='replace').read()
    m = re.search(r'model kernel (scalar|sse|avx|avx2|avx512) \(stereo [a-z0-9-]+\)', text)
    assert m, 'no kernel named in %s: %r' % (name, text[:300])
    return m.group(1)

def max_diff(a, b):
    assert len(a) == len(b), (len(a), len(b))
    return max(abs(x - y) for x, y in zip(a, b))

# Tolerances. The same variant must give the same samples to float rounding: same compiler
# (GCC 12), same flags, same operations; what may differ is the C library (mingw's maths
# functions against glibc's may round the last bit of a filter coefficient or a table value
# differently). That is held to 4 units in the last place of a float at the output's peak
# (4 * 2^-23 * peak), a rounding difference carried through the recursive filters and the
# network without growth. Different variants (fused multiply-add against separate rounding) may
# differ by more (the model alone up to 2e-5 in its unit test): 1e-4 of full scale (-80 dBFS).
other_variant = 1e-4
failed = False
for k in sys.argv[1:]:
    lin, win = read('linux-%s.wav' % k), read('windows-%s.wav' % k)
    kl, kw = kernel('linux-%s.txt' % k), kernel('windows-%s.txt' % k)
    same_variant = 4 * 2.0**-23 * max(abs(x) for x in lin)
    tolerance = same_variant if kl == kw else other_variant
    d = max_diff(lin, win)
    ok = d <= tolerance
    failed |= not ok
    print('windows: requested %-7s ran Linux %-6s Windows %-6s: max |diff| %.3g (tolerance %.3g) %s'
          % (k, kl, kw, d, tolerance, 'ok' if ok else 'FAILED'))

# The model must be in the signal path, or the comparison would not cover the kernels: with it,
# the scalar and fused multiply-add variants differ in the last bits.
if kernel('linux-default.txt') in ('avx2', 'avx512'):
    spread = max_diff(read('linux-scalar.wav'), read('linux-default.wav'))
    print('windows: Linux scalar vs %s: max |diff| %.3g' % (kernel('linux-default.txt'), spread))
    if spread == 0.0:
        print('windows: FAILED, the settings do not reach the model')
        failed = True
print('windows: default kernel: Linux %s, Windows under wine %s' % (kernel('linux-default.txt'), kernel('windows-default.txt')))
sys.exit(1 if failed else 0)
PY

# File names outside ASCII and with spaces: relative, and absolute on drive C:, read from the
# wide command line, written under those names and printed as they are (UTF-8 into a pipe),
# the measurement's labels too.
cp input.wav "ünï côde 日本.wav"
LC_ALL=C.UTF-8 run_wine "$render_exe" --measure "ünï côde 日本.wav" "dé mo 出力.wav" >unicode.txt 2>&1 \
    || { cat unicode.txt; fail "the renderer on a non-ASCII, spaced file name"; }
[ -s "dé mo 出力.wav" ] || fail "no output under its non-ASCII name ($(ls))"
grep -qF "dé mo 出力.wav: " unicode.txt || fail "summary line for the non-ASCII name: $(cat unicode.txt)"
grep -q "^  input : peak .* dBFS, RMS .* dBFS, RMS re sine .* dB, K-weighted" unicode.txt \
    || fail "measurement labels: $(cat unicode.txt)"
LC_ALL=C.UTF-8 run_wine "$render_exe" input.wav 'C:\日本 出力.wav' >unicode-c.txt 2>&1 \
    || { cat unicode-c.txt; fail "the renderer writing C:\\日本 出力.wav"; }
[ -s "$WINEPREFIX/drive_c/日本 出力.wav" ] || fail "no C:\\日本 出力.wav"
grep -qF 'C:\日本 出力.wav: ' unicode-c.txt || fail "summary line for C:\\日本 出力.wav: $(cat unicode-c.txt)"
rm -f "$WINEPREFIX/drive_c/日本 出力.wav"
echo "windows: non-ASCII, spaced file names read, written and printed"

# The renders above ran without a display, and wine's server outlives its last program by a few
# seconds: a program started meanwhile joins that display-less session, where DXGI reports no
# graphics output when an editor opens and the program crashes. The server is stopped before
# each program that opens an editor (each gets a virtual display of its own).
stop_wineserver() {
    for server in "$(dirname "$wine")/wineserver" wineserver /usr/lib/wine/wineserver64; do
        if command -v "$server" >/dev/null 2>&1; then
            "$server" -k 2>/dev/null || true
            "$server" -w 2>/dev/null || true
            break
        fi
    done
}
display=()
clap_filter='*'
host_filter='Hosting.Vst3*'
if command -v xvfb-run >/dev/null 2>&1; then
    display=(xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp")
else
    clap_filter='*:-ClapWin32Gui*'
    host_filter='Hosting.Vst3*:-Hosting.Vst3Editor*'
    echo "windows: no xvfb-run, editor checks left out"
fi

echo "windows: CLAP test host (Windows Oxlade.clap, its editor in a Win32 window)"
stop_wineserver
# The module's path as wine sees the build machine's (drive Z:). Both programs run whatever the
# other's result.
set +e
OXLADE_CLAP="Z:$(cd "$(dirname "$clap")" && pwd)/Oxlade.clap" \
    "${display[@]}" "$wine" "$clap_exe" --gtest_filter="$clap_filter" --gtest_brief=1 2>&1 | grep -v '^X connection to'
clap_status=${PIPESTATUS[0]}

echo "windows: hosting test (Windows VST3 in a Windows build of JUCE's host)"
stop_wineserver
# The bundle path compiled into the test is the build machine's; wine maps it through drive Z:.
"${display[@]}" "$wine" "$host_exe" --gtest_filter="$host_filter" --gtest_brief=1 2>&1 | grep -v '^X connection to'
host_status=${PIPESTATUS[0]}
set -e
[ "$clap_status" -eq 0 ] && [ "$host_status" -eq 0 ]
