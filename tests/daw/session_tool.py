#!/usr/bin/env python3
"""Helpers of the Ardour test (tests/daw/ardour_test.sh), plain Python:
  input OUT.wav RATE                      the test programme, stereo 24-bit
  add-file SESSION.ardour WAV TRACK...    put WAV on the tracks as an import leaves it
  params PARAMS.json DESCRIPTORS.tsv FMT  Ardour's description of each parameter against ours
  compare WHAT A.wav B.wav SHIFT BOUND [START:END...]  A moved by SHIFT samples against B
"""
import math
import os
import random
import struct
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second (session positions are in them)
LEAD, TAIL = 0.05, 0.1  # silence around the programme, longer than Ardour's 64-sample region fades


def read_wav(path):
    """Returns (rate, [channel lists of floats]) of a PCM 16/24/32-bit or float WAV."""
    b = open(path, "rb").read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", b[pos + 8:pos + 24])
        elif cid == b"data":
            data = b[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, align, bits = fmt
    width = bits // 8
    n = len(data) // align
    if tag == 3 or (tag == 0xFFFE and bits == 32 and _is_float_extensible(b)):
        flat = struct.unpack("<%df" % (n * channels), data[:n * align])
    else:
        scale = float(1 << (bits - 1))
        flat = [int.from_bytes(data[i:i + width], "little", signed=True) / scale for i in range(0, n * align, width)]
    return rate, [list(flat[c::channels]) for c in range(channels)]


def _is_float_extensible(b):
    i = b.find(b"fmt ")
    return b[i + 8 + 24:i + 8 + 26] == b"\x03\x00"


def write_float_wav(path, rate, channels):
    n = len(channels[0])
    frames = struct.pack("<%df" % (n * len(channels)), *[channels[c][i] for i in range(n) for c in range(len(channels))])
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels), 4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(frames)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames)


def make_input(path, rate, seconds=3.0):
    """Tones at the mid bands, a low tone and quiet noise, different on each side, at about
    -8 dBFS peak; silence before and after."""
    rng = random.Random(7)
    frames = bytearray()
    lead, body = int(LEAD * rate), int(seconds * rate)
    for i in range(lead + body + int(TAIL * rate)):
        l = r = 0.0
        if lead <= i < lead + body:
            t = (i - lead) / rate
            l = 0.2 * math.sin(2 * math.pi * 3000 * t) + 0.15 * math.sin(2 * math.pi * 120 * t) + rng.uniform(-0.02, 0.02)
            r = 0.2 * math.sin(2 * math.pi * 2500 * t + 0.5) + 0.1 * math.sin(2 * math.pi * 700 * t) + rng.uniform(-0.02, 0.02)
        for v in (l, r):
            frames += struct.pack("<i", int(round(v * 8388607)))[:3]
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 6, 6, 24)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(frames)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + bytes(frames))


def add_file(session_file, wav, tracks):
    """Ardour 7.3's Lua API cannot import audio (its LuaAPI.import_audio_file came later), so the
    file goes into the session as an import leaves it: each channel a mono float file in the
    session's audiofiles folder, one whole-file region of them, and that region at 0 on each
    track's playlist; the session range spans it."""
    rate, channels = read_wav(wav)
    tree = ET.parse(session_file)
    root = tree.getroot()
    assert int(root.get("sample-rate")) == rate, "session and file rates differ"
    name = root.get("name")
    folder = os.path.join(os.path.dirname(session_file), "interchange", name, "audiofiles")
    os.makedirs(folder, exist_ok=True)
    next_id = int(root.get("id-counter")) + 1

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id - 1)

    stem = os.path.splitext(os.path.basename(wav))[0]
    sources = root.find("Sources")
    source_ids = []
    for c, samples in enumerate(channels):
        file_name = "%s-%d.wav" % (stem, c)
        write_float_wav(os.path.join(folder, file_name), rate, [samples])
        source_ids.append(new_id())
        ET.SubElement(sources, "Source", {"name": file_name, "type": "audio", "flags": "", "id": source_ids[-1],
                                          "natural-position": "a0", "channel": "0", "origin": "", "gain": "1"})
    n = len(channels[0])
    length = "a%d@a0" % (n * SUPERCLOCK // rate)
    assert n * SUPERCLOCK % rate == 0

    def region(parent, region_name, whole):
        attrs = {"name": region_name, "muted": "0", "opaque": "1", "locked": "0", "whole-file": "1" if whole else "0",
                 "import": "1", "external": "0", "start": "a0", "length": length, "sync-position": "a0",
                 "layering-index": "0", "scale-amplitude": "1", "id": new_id(), "type": "audio", "channels": str(len(channels))}
        for c, sid in enumerate(source_ids):
            attrs["source-%d" % c] = attrs["master-source-%d" % c] = sid
        ET.SubElement(parent, "Region", attrs)

    region(root.find("Regions"), stem, True)
    playlists = {p.get("orig-track-id"): p for p in root.find("Playlists").findall("Playlist")}
    for route in root.find("Routes").findall("Route"):
        if route.get("name") in tracks:
            region(playlists[route.get("id")], "%s.%s" % (stem, route.get("name")), False)
            tracks.remove(route.get("name"))
    assert not tracks, "no such tracks: %s" % tracks
    locations = root.find("Locations")
    for l in locations.findall("Location"):
        if "IsSessionRange" in l.get("flags"):
            locations.remove(l)
    ET.SubElement(locations, "Location", {"id": new_id(), "name": "session", "start": "a0", "end": "a%d" % (n * SUPERCLOCK // rate),
                                          "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    root.set("id-counter", str(next_id))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def leading_number(text):
    import re
    if text.strip().lower() == "off":  # the percent controls show 0 as OFF
        return 0.0
    return float(re.match(r"\s*(-?[0-9.]+)", text).group(1))


def check_params(params_json, descriptors, fmt):
    """How Ardour describes each parameter against the renderer's list. An LV2 parameter has its
    own range; a VST3 parameter is normalised (0..1) and its steps tell its kind: one step a
    switch (Ardour shows a two-entry choice as a switch too), n - 1 steps (Ardour: n range
    steps) a choice of n."""
    import json
    rows = json.load(open(params_json))
    seen = {}
    for line in open(descriptors):
        f = line.rstrip("\n").split("\t")
        seen[f[0]] = dict(name=f[1], lower=float(f[2]), upper=float(f[3]), normal=float(f[4]),
                          toggled=f[6] == "true", integer=f[7] == "true", steps=int(float(f[8])))
    problems = []
    for r in rows:
        d = seen.get(r["id"])
        if d is None:
            problems.append("%s: not shown" % r["id"])
            continue
        choices = r["range"].split("|")
        if r["range"] == "off|on":
            want = dict(lower=0, upper=1, normal=1.0 if r["default"] == "On" else 0.0, toggled=True)
        elif len(choices) > 1:
            index = choices.index(r["default"])
            if fmt == "lv2":
                want = dict(lower=0, upper=len(choices) - 1, normal=index, integer=True, toggled=False)
            elif len(choices) == 2:
                want = dict(lower=0, upper=1, normal=index, toggled=True)
            else:
                want = dict(lower=0, upper=1, normal=index / (len(choices) - 1), steps=len(choices), toggled=False)
        else:
            low, high = [float(x) for x in r["range"].split(" .. ")]
            want = dict(toggled=False, integer=False)
            if fmt == "lv2":
                want.update(lower=low, upper=high, normal=leading_number(r["default"]))
            else:
                want.update(lower=0, upper=1, steps=0)
        for key, value in want.items():
            got = d[key]
            if (abs(got - value) > 1e-6 * max(1.0, abs(value))) if isinstance(value, float) or isinstance(value, int) and not isinstance(value, bool) else got != value:
                problems.append("%s %s: Ardour shows %s, ours %s" % (r["id"], key, got, value))
    extra = set(seen) - {r["id"] for r in rows}
    problems += ["%s: unknown parameter" % x for x in sorted(extra)]
    for p in problems:
        print("FAIL: %s %s" % (fmt, p))
    if len(seen) == len(rows) and not problems:
        print("ok: %s: all %d parameters as ours (range, steps, default)" % (fmt, len(rows)))
    return not problems


def compare(what, a_path, b_path, shift=0, tolerance=0.0, skip=()):
    """a[i + shift] against b[i], sample by sample, outside the (start, end) second windows in
    skip; prints the largest difference."""
    for path in (a_path, b_path):
        if not os.path.exists(path):
            print("FAIL: %s: %s was not written" % (what, os.path.basename(path)))
            return False
    rate, a = read_wav(a_path)
    _, b = read_wav(b_path)
    n = min(len(a[0]) - shift, len(b[0]))
    worst, at = 0.0, -1
    for i in range(n):
        if any(s * rate <= i < e * rate for s, e in skip):
            continue
        for c in range(len(a)):
            d = abs(a[c][i + shift] - b[c][i])
            if d > worst:
                worst, at = d, i
    level = "%.1f dBFS" % (20 * math.log10(worst)) if worst else "none"
    ok = worst <= tolerance
    print("%s: %s, largest difference %s (at %.4f s), bound %g" % ("ok" if ok else "FAIL", what, level, at / rate, tolerance))
    return ok


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "input":
        make_input(args[0], int(args[1]))
    elif command == "add-file":
        add_file(args[0], args[1], args[2:])
    elif command == "params":
        sys.exit(0 if check_params(args[0], args[1], args[2]) else 1)
    elif command == "compare":
        # compare WHAT A B SHIFT TOLERANCE [START:END ...]
        skip = [tuple(float(x) for x in w.split(":")) for w in args[5:]]
        sys.exit(0 if compare(args[0], args[1], args[2], int(args[3]), float(args[4]), skip) else 1)
    else:
        sys.exit("unknown command " + command)
