#!/usr/bin/env bash
# qtractor (Debian 12's 0.9.31, a CLAP host) loads the plug-in the way it does when it scans:
# its plug-in scanner opens the module, creates an instance and describes it, one line:
#   CLAP|name|audio ins:outs|MIDI ins:outs|parameters in:out|flags|file|index|unique ID
# Expected: "Oxlade", 2:2 audio, no MIDI, 49 parameters, an editor (GUI) and state (EXT).
# (qtractor itself cannot be run here: its engine needs the ALSA sequencer device.)
# Exits 77 (CTest: skipped) without qtractor's scanner.
# usage: qtractor_scan_test.sh MODULE.clap
set -u
module=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan 2>/dev/null | head -1)
[ -n "$scanner" ] || { echo "qtractor: skipped, qtractor_plugin_scan not installed (scripts/setup installs qtractor)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" OXLADE_DATA_DIR="$work/data" OXLADE_UPDATE_URL=http://127.0.0.1:1/oxlade/version.json
line=$(echo "CLAP:$module" | timeout 60 "$scanner" 2>/dev/null | grep '^CLAP|' | head -1)
echo "qtractor: $line"
IFS='|' read -r type name audio midi params flags file index id <<< "$line"
failures=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1 is '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}
check type "$type" CLAP
check name "$name" Oxlade
check "audio ins:outs" "$audio" 2:2
check "MIDI ins:outs" "$midi" 0:0
check "parameters" "$params" 49:0
check file "$file" "$module"
for flag in GUI EXT; do
    [[ ",$flags," == *",$flag,"* ]] || { echo "FAIL: no $flag in '$flags'"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ] && echo "ok: qtractor's scanner loads Oxlade.clap"
[ $failures -eq 0 ]
