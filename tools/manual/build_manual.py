#!/usr/bin/python3
"""Builds the user manual: docs/manual/manual.md -> OUT/index.html with OUT/pictures/.

Every picture and generated table comes from the renderer given (the current build): editor
screenshots and panel crops, help overlays in English and Japanese, EQ responses of the band
shapes and the factory presets (drawn with matplotlib), the signal-flow diagram, and the
latency/tail and factory-preset tables. OUT/pictures/STAMP records the renderer's SHA-256, which
tests/manual/check_manual.py compares with the build it checks.

usage: build_manual.py OXLADE_RENDER OUT_DIR
"""
import concurrent.futures
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "manual" / "manual.md"


def run(render, *args):
    result = subprocess.run([str(render), *args], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"build_manual: oxlade-render {' '.join(args)} failed:\n{result.stderr}")
    return result.stdout


def response(render, *args, channel=0):
    table = run(render, *args, "--response", str(channel))
    points = [re.match(r"\s*([\d.]+) Hz\s+(-?[\d.]+) dB", line) for line in table.splitlines()]
    points = [(float(m.group(1)), float(m.group(2))) for m in points if m]
    return [p[0] for p in points], [p[1] for p in points]


def screenshots(render, pictures):
    jobs = {
        "editor-expanded.png": ["--layout", "expanded", "--demo"],
        "help-en.png": ["--layout", "folded", "--help-key", "lmfGain"],
        "help-ja.png": ["--layout", "folded", "--help-key", "lmfGain", "--japanese"],
        "preset-menu.png": ["--layout", "folded", "--menu", "preset"],
    }
    for panel in ["top", "trim", "micline", "eq", "curve", "bottom"]:
        # The demo programme runs through first, so the meters and the analyser show audio.
        jobs[f"panel-{panel}.png"] = ["--layout", "expanded", "--panel", panel, "--demo"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        list(pool.map(lambda item: run(render, "--screenshot", str(pictures / item[0]), "--overwrite", *item[1]), jobs.items()))
    return list(jobs)


def style_axes(ax, title):
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.set_ylim(-14, 14)
    ax.set_yticks([-12, -6, 0, 6, 12])
    ax.grid(True, which="both", alpha=0.3)
    ax.set_title(title, fontsize=9)
    ax.tick_params(labelsize=7)


def band_plots(render, pictures):
    panels = [
        ("LF shelf +12 dB (30 / 100 / 400 Hz)", [["--set", f"lfStep={f}", "--set", "lfGain=12"] for f in ["30", "100", "400"]]),
        ("LF bell +12 dB (30 / 100 / 400 Hz)", [["--set", "lfShelf=0", "--set", f"lfStep={f}", "--set", "lfGain=12"] for f in ["30", "100", "400"]]),
        ("LMF bell at 500 Hz, gain 2 to 12 dB", [["--set", "lmfFreq=500", "--set", f"lmfGain={g}"] for g in ["2", "6", "12", "-6", "-12"]]),
        ("HMF bell at 3 kHz, gain 2 to 12 dB", [["--set", "hmfFreq=3000", "--set", f"hmfGain={g}"] for g in ["2", "6", "12", "-6", "-12"]]),
        ("HF shelf +12 dB (2.5k / 7k / 15k Hz)", [["--set", f"hfStep={f}", "--set", "hfGain=12"] for f in ["2500", "7000", "15000"]]),
        ("HF bell +12 dB (2.5k / 7k / 15k Hz)", [["--set", "hfShelf=0", "--set", f"hfStep={f}", "--set", "hfGain=12"] for f in ["2500", "7000", "15000"]]),
    ]
    fig, axes = plt.subplots(2, 3, figsize=(10, 5.5))
    for ax, (title, runs) in zip(axes.flat, panels):
        for args in runs:
            f, db = response(render, *args)
            ax.plot(f, db, linewidth=1.2)
        style_axes(ax, title)
    fig.tight_layout()
    fig.savefig(pictures / "band-shapes.svg")
    plt.close(fig)
    return ["band-shapes.svg"]


def factory_plots(render, pictures):
    listing = run(render, "--list-factory-presets").strip().splitlines()
    presets = [line.split("\t") for line in listing]
    rows = (len(presets) + 3) // 4
    fig, axes = plt.subplots(rows, 4, figsize=(12, 2.4 * rows))
    for ax in axes.flat[len(presets):]:
        ax.axis("off")
    for ax, (name, figure, _summary) in zip(axes.flat, presets):
        channel = int(re.search(r"channel (\d)", figure).group(1))
        f, db = response(render, "--factory-preset", name, channel=channel)
        ax.plot(f, db, linewidth=1.4)
        m = re.match(r"(-?[\d.]+) dB at ([\d.]+) Hz", figure)
        ax.plot([float(m.group(2))], [float(m.group(1))], "o", markersize=4)
        style_axes(ax, name)
    fig.tight_layout()
    fig.savefig(pictures / "factory-presets.svg")
    plt.close(fig)
    table = ["| Preset | Figure (EQ curve) | What it does |", "|---|---|---|"]
    for name, figure, summary in presets:
        table.append(f"| {name} | {figure.replace(' (channel 0)', '').replace(' (channel 1)', ', mid')} | {summary} |")
    return ["factory-presets.svg"], "\n".join(table) + "\n"


def signal_flow(pictures):
    stages = ["Input trim", "M/S encode", "FLTR", "EQ", "LECF", "Up-convert,\noversample", "Engine\n(Drive)",
              "Clip gain,\nclipper", "Down-sample,\nconvert", "M/S decode", "DC blocker", "Unity comp.,\noutput trim", "Polarity"]
    fig, ax = plt.subplots(figsize=(15, 2.6))
    ax.axis("off")
    width = 1.0 / len(stages)
    for i, stage in enumerate(stages):
        nonlinear = 4 <= i <= 8
        x = i * width + 0.004
        ax.add_patch(plt.Rectangle((x, 0.35), width - 0.012, 0.3, facecolor="#ffe2b8" if nonlinear else "#d6e6f5", edgecolor="#333333"))
        ax.text(x + (width - 0.012) / 2, 0.5, stage, ha="center", va="center", fontsize=7.5)
        if i + 1 < len(stages):
            ax.annotate("", xy=(x + width - 0.002, 0.5), xytext=(x + width - 0.012, 0.5), arrowprops=dict(arrowstyle="->"))
    ax.text(4 * width + 2.5 * width, 0.2, "nonlinear section (oversampled at 2x / 4x)", ha="center", fontsize=8)
    ax.set_xlim(0, 1)
    ax.set_ylim(0, 1)
    fig.savefig(pictures / "signal-flow.svg", bbox_inches="tight")
    plt.close(fig)
    return ["signal-flow.svg"]


def latency_table(render):
    rates = ["44100", "48000", "88200", "96000", "192000"]
    hybrid = ["--set", "mode=Hybrid", "--set", "hybridMode=Hybrid", "--set", "drive=50"]
    cells = {}

    def measure(key):
        rate, os, engine = key
        out = run(render, "--latency", rate, "--set", f"oversample={os}", *(hybrid if engine else []))
        m = re.match(r"latency (\d+) samples, tail ([\d.]+) s", out)
        return key, (int(m.group(1)), float(m.group(2)))

    keys = [(r, o, e) for r in rates for o in ["x1", "x2", "x4"] for e in [False, True]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        cells = dict(pool.map(measure, keys))
    lines = ["| Sample rate | Oversample | Latency (samples) | Latency (ms) | Tail, factory settings | Tail, Hybrid at Drive 50 % |",
             "|---|---|---|---|---|---|"]
    for r in rates:
        for o in ["x1", "x2", "x4"]:
            lat, tail = cells[(r, o, False)]
            lat_h, tail_h = cells[(r, o, True)]
            assert lat == lat_h, "the latency does not depend on the engine"
            lines.append(f"| {int(r) / 1000:g} kHz | {o} | {lat} | {1000 * lat / int(r):.2f} | {tail * 1000:.0f} ms | {tail_h * 1000:.0f} ms |")
    return "\n".join(lines) + "\n"


def main():
    render, out = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    pictures = out / "pictures"
    if out.exists():
        shutil.rmtree(out)
    pictures.mkdir(parents=True)

    made = screenshots(render, pictures)
    made += band_plots(render, pictures)
    presets_made, presets_table = factory_plots(render, pictures)
    made += presets_made
    made += signal_flow(pictures)
    includes = {"latency.md": latency_table(render), "factory-presets.md": presets_table}

    text = SOURCE.read_text(encoding="utf-8")
    text = re.sub(r"<!-- include: ([\w.-]+) -->", lambda m: includes[m.group(1)], text)
    (out / "manual.md").write_text(text, encoding="utf-8")
    css = out / "manual.css"
    css.write_text("body{max-width:60em;margin:2em auto;padding:0 1em;font-family:sans-serif;line-height:1.45;color:#222}"
                   "img{max-width:100%;border:1px solid #ccc}table{border-collapse:collapse;font-size:.92em}"
                   "td,th{border:1px solid #bbb;padding:.25em .5em;vertical-align:top}code,pre{background:#f3f3f3}"
                   "pre{padding:.5em;overflow-x:auto}nav#TOC{background:#f7f7f7;padding:.5em 1em}\n")
    subprocess.run(["pandoc", "--standalone", "--toc", "--toc-depth=2", "--css", "manual.css", "--from", "markdown",
                    "--to", "html5", "--output", str(out / "index.html"), str(out / "manual.md")], check=True)
    (out / "manual.md").unlink()

    digest = hashlib.sha256(render.read_bytes()).hexdigest()
    (pictures / "STAMP").write_text(f"oxlade-render {digest}\n" + "".join(f"{name}\n" for name in sorted(made)))
    print(f"build_manual: {out / 'index.html'}, {len(made)} pictures")


if __name__ == "__main__":
    main()
