#!/usr/bin/env bash
# Oxlade in a real DAW: Ardour 7.3 (Debian's `ardour`), headless through ardour7-lua with the
# "None (Dummy)" backend, and ardour7-export.
#   ardour_test.sh VST3_BUNDLE LV2_BUNDLE OXLADE_RENDER
# Nothing is installed: HOME is a scratch folder (Ardour's VST3 search path ~/.vst3 links to the
# build's bundle, its scanner writes its cache there) and LV2_PATH names the build's bundle
# beside the system's LV2 folder.
# Headless Ardour has no editor windows, so the plug-in's editor, the session's modified flag
# from editor clicks and Ardour's value texts (7.3's Lua has no get_user_string) are not
# checked here; the settings are set through the same controls the editor's sliders drive.
# Exits 77 (CTest: skipped) when Ardour is not installed.
set -u
vst3=$(cd "$1" && pwd) lv2=$(cd "$2" && pwd) render=$3
tests=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null && command -v ardour7-export >/dev/null \
    || { echo "daw: skipped, Ardour 7 not installed (scripts/setup installs ardour)"; exit 77; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
export HOME="$work/home" LV2_PATH="$work/lv2:/usr/lib/lv2" OXLADE_DATA_DIR="$work/data"
export OXLADE_UPDATE_URL=http://127.0.0.1:1/oxlade/version.json
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/export" "$work/lv2" "$OXLADE_DATA_DIR"
ln -s "$vst3" "$HOME/.vst3/Oxlade.vst3"
ln -s "$lv2" "$work/lv2/Oxlade.lv2"
cp "$tests"/export/* "$HOME/.config/ardour7/export/"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
lua() { # script args...: ardour7-lua, its chatter filtered
    ardour7-lua "$tests/$1" "$tests" "$work" "${@:2}" >"$work/lua.log" 2>&1
    local rc=$?
    grep -E "shows|done|Error|error:|assert" "$work/lua.log" | grep -v "MP3"
    grep -q "$1: done" "$work/lua.log" || { fail "$1 ${*:2} did not finish (exit $rc)"; tail -5 "$work/lua.log"; }
}
tool() { python3 "$tests/session_tool.py" "$@" || failures=$((failures + 1)); }
export_alone() { # session-dir name-prefix: each track alone through ardour7-export, 32-bit float
    # Ardour 7.3's export crashes now and then when it tears its export graph down (a writer
    # freed twice, seen from ardour7-lua with no plug-in loaded too): said, and tried once more.
    local f rc
    for f in vst3 lv2; do
        ardour7-export -b float -o "$work/$(basename "$1")-$2$f.wav" "$1" "$2$f-only" >/dev/null 2>&1
        rc=$?
        if [ $rc -ne 0 ]; then
            echo "note: ardour7-export $2$f-only exited $rc; once more"
            ardour7-export -b float -o "$work/$(basename "$1")-$2$f.wav" "$1" "$2$f-only" >/dev/null 2>&1 \
                || fail "ardour7-export $2$f-only"
        fi
    done
}

"$render" --list-params --json >"$work/params.json" || fail "oxlade-render --list-params"
python3 -c 'import json, sys; [print(r["id"] + "\t" + r["name"]) for r in json.load(open(sys.argv[1]))]' \
    "$work/params.json" >"$work/ids.tsv"

# 1. Scan: Ardour's VST3 scanner on the bundle in its search path (the LV2 is found by Ardour's
# lilv world on LV2_PATH when a session starts; session.lua fails when either is not listed).
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Oxlade.vst3" \
    && ls "$HOME"/.cache/ardour7/vst/*.v3i >/dev/null 2>&1 && echo "ok: Ardour's VST3 scanner indexed the bundle" \
    || fail "Ardour's VST3 scanner did not index the bundle"

# The settings session.lua makes through Ardour's controls, for the renderer.
settings=(--set stepGain=off --set lmfGain=4 --set clipper=Accurate --set oversample=x4 --set mode=Hybrid)

# 2-4. At 48 kHz: descriptors, settings, automation lanes, save, close, reopen.
tool input "$work/in48000.wav" 48000
lua session.lua s48 48000 automate
for f in vst3 lv2; do tool params "$work/params.json" "$work/s48-descriptors-$f.tsv" $f; done
"$render" "${settings[@]}" --automate hmfGain=0:0,1:6,2:-4 --automate bypass=0:off,2.5:on,2.8:off \
    --float --quiet "$work/in48000.wav" "$work/r48.wav" || fail "oxlade-render at 48 kHz"
export_alone "$work/s48" ""
# Ardour applies a lane's step within a block of the point (0.1 s windows are left out around
# each: 1, 2, 2.5 s, and from 2.7 s to the end after Bypass goes off at 2.8 s, where the
# clean signal's low filters take longest to settle); elsewhere the output must be ours within
# -80 dBFS (the filters' and the engine's state after a change made a few hundred samples apart
# settles below that).
# The LV2 does not follow Ardour's Bypass lane: JUCE 7.0.5's LV2 wrapper sets the Bypass
# parameter from its lv2:enabled port before every block, so a patch:Set of Bypass (what Ardour
# sends) is undone at once (see the README's LV2 notes); its bypassed stretch is left out.
windows=(0.9:1.1 1.9:2.1 2.4:2.6 2.7:3.2)
tool compare "VST3 export follows the HMF gain and Bypass lanes" "$work/r48.wav" "$work/s48-vst3.wav" 0 1e-4 "${windows[@]}"
tool compare "LV2 export follows the HMF gain lane" "$work/r48.wav" "$work/s48-lv2.wav" 0 1e-4 "${windows[@]}" 2.5:2.8
lua reopen.lua s48 48000
cmp -s "$work/s48-values-vst3.tsv" "$work/s48-reopened-vst3.tsv" && echo "ok: every VST3 parameter came back" \
    || fail "VST3 parameters after the reopen: $(diff "$work/s48-values-vst3.tsv" "$work/s48-reopened-vst3.tsv" | head -4 | tr '\n' ' ')"
python3 - "$work/s48" <<'PY' || failures=$((failures + 1))
# The plug-ins' own states, saved again after the reopen: the VST3's chunk in the session file,
# the LV2's state.ttl in the session's plugins folder. (Ardour 7.3 does not read LV2 property
# values back from the plug-in, so the LV2's values are checked through its state and its audio.)
import glob, re, sys
folder = sys.argv[1]
def chunks(path):
    return re.findall(r"<chunk>([^<]*)</chunk>", open(path).read())
first, again = chunks(folder + "/s48.ardour"), chunks(folder + "/resaved.ardour")
states = sorted(glob.glob(folder + "/plugins/*/state*/state.ttl"))
texts = {open(s).read() for s in states}
ok = len(first) == 1 and first == again and len(states) >= 1 and len(texts) == 1
print(("ok" if ok else "FAIL") + ": the VST3 chunk (%d bytes of base64) and the LV2 state (%d saves) came back the same"
      % (len(first[0]) if first else 0, len(states)))
sys.exit(0 if ok else 1)
PY
export_alone "$work/s48" "resaved-"
for f in vst3 lv2; do
    tool compare "$f: the reopened session exports what the first did" "$work/s48-$f.wav" "$work/s48-resaved-$f.wav" 0 0
done

# 5. At 44.1 kHz with x4: 32 samples of latency (the converters'), which Ardour compensates: the
# export lines up with the renderer's uncompensated output moved by the documented 32 samples.
# Bound: -80 dBFS (two exports of the same session differ by that much here; see the report).
tool input "$work/in44100.wav" 44100
lua session.lua s44 44100
grep -q "VST3: .* latency 32 samples" "$work/lua.log" && grep -q "LV2: .* latency 32 samples" "$work/lua.log" \
    && echo "ok: Ardour reads 32 samples of latency from both" || fail "latency at 44.1 kHz: $(grep -h latency "$work/lua.log" | tr '\n' ' ')"
"$render" "${settings[@]}" --no-latency-compensation --float --quiet "$work/in44100.wav" "$work/r44.wav" || fail "oxlade-render at 44.1 kHz"
export_alone "$work/s44" ""
for f in vst3 lv2; do
    tool compare "$f export at 44.1 kHz x4, latency compensated" "$work/r44.wav" "$work/s44-$f.wav" 32 2e-4
done

[ $failures -eq 0 ] && echo "ok: Oxlade in Ardour" || echo "$failures failure(s)"
[ $failures -eq 0 ]
