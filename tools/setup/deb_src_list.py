#!/usr/bin/env python3
"""Writes the deb-src entries for the machine's own Debian archive, derived from its apt sources.

scripts/setup fetches two Debian source packages for the Windows build through a private source
list (the machine's apt configuration is left as it is). The archive it fetches from is the one
the machine already installs from, whatever mirror or proxy that is: this script reads the `deb`
entries of the machine's sources (one-line `sources.list` files and deb822 `.sources` files) and
prints, as a deb822 source list, a `deb-src` stanza for every one that belongs to the Debian
archive proper, with the entry's URI, suite, components and `Signed-By`.

Which entries are the Debian archive proper (the release and its updates, not the security
archive, backports or third-party repositories): the Release files the machine has already
fetched say so (Origin "Debian", Label "Debian"); apt reports them with `apt-get indextargets`.
An entry without fetched release information counts when its suite is the system's codename or
that codename's "-updates".

usage: deb_src_list.py [--release-info FILE] [--codename NAME] SOURCE_FILE_OR_DIR...
  A directory stands for its *.list and *.sources files, read in name order. --release-info
  gives "URI|SUITE|ORIGIN|LABEL" lines instead of asking apt; --codename replaces the one in
  /etc/os-release. Exits 1 (and says what it found) when no entry qualifies.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path


class Entry:
    def __init__(self, uri, suite, components, signed_by, origin):
        self.uri = uri
        self.suite = suite
        self.components = components
        self.signed_by = signed_by  # list of lines (an inline key spans several), or []
        self.origin = origin  # "file:line", for messages


def strip_comment(line):
    return line.split("#", 1)[0]


def parse_one_line(path):
    """Entries of the one-line format: `deb [ options ] uri suite [component...]`."""
    entries = []
    for number, raw in enumerate(path.read_text(errors="replace").splitlines(), 1):
        tokens = strip_comment(raw).split()
        if not tokens or tokens[0] != "deb":
            continue
        tokens = tokens[1:]
        options = {}
        if tokens and tokens[0].startswith("["):
            text = []
            while tokens:
                token = tokens.pop(0)
                text.append(token)
                if token.endswith("]"):
                    break
            for option in " ".join(text).strip("[] ").split():
                if "=" in option:
                    key, value = option.split("=", 1)
                    options[key.rstrip("+-").lower()] = value
        if len(tokens) < 2:
            continue
        uri, suite, components = tokens[0], tokens[1], tokens[2:]
        if suite.endswith("/"):
            continue  # a flat repository: not an archive with suites
        signed = options.get("signed-by", "").replace(",", " ").split()
        entries.append(Entry(uri, suite, components, [" ".join(signed)] if signed else [], f"{path}:{number}"))
    return entries


def parse_deb822(path):
    """Entries of the deb822 format: stanzas with Types, URIs, Suites, Components, Signed-By."""
    entries = []
    stanzas, fields, current, start = [], {}, None, 1
    lines = path.read_text(errors="replace").splitlines() + [""]
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                stanzas.append((fields, start))
            fields, current = {}, None
            continue
        if line[0] in " \t" and current:
            fields[current].append(line.strip())
            continue
        name, _, value = line.partition(":")
        if not fields:
            start = number
        current = name.strip().lower()
        fields[current] = [value.strip()]
    for fields, number in stanzas:
        def words(name):
            return " ".join(fields.get(name, [])).split()

        if "deb" not in words("types") or words("enabled") == ["no"]:
            continue
        for uri in words("uris"):
            for suite in words("suites"):
                if suite.endswith("/"):
                    continue
                entries.append(Entry(uri, suite, words("components"), fields.get("signed-by", []), f"{path}:{number}"))
    return entries


def source_files(arguments):
    for argument in arguments:
        path = Path(argument)
        if path.is_dir():
            yield from sorted(p for p in path.iterdir() if p.suffix in (".list", ".sources") and p.is_file())
        elif path.is_file():
            yield path


def release_info(path):
    """{(uri, suite): (origin, label)} from apt's fetched Release files, or from a file of lines."""
    if path:
        text = Path(path).read_text()
    else:
        try:
            text = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI)|$(RELEASE)|$(ORIGIN)|$(LABEL)"],
                                  capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            text = ""
    info = {}
    for line in text.splitlines():
        parts = line.split("|")
        # apt prints the field's name for a value it does not know.
        if len(parts) == 4 and not any(p.startswith("$(") for p in parts[2:]):
            info[(parts[0].rstrip("/"), parts[1])] = (parts[2], parts[3])
    return info


def system_codename():
    try:
        text = Path("/etc/os-release").read_text()
    except OSError:
        return ""
    match = re.search(r'^VERSION_CODENAME="?([^"\n]*)"?$', text, re.M)
    return match.group(1) if match else ""


def is_debian_archive(entry, info, codename):
    known = info.get((entry.uri.rstrip("/"), entry.suite))
    if known:
        return known == ("Debian", "Debian")
    return bool(codename) and entry.suite in (codename, codename + "-updates")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--release-info")
    parser.add_argument("--codename")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    entries = []
    for path in source_files(args.sources):
        entries += parse_deb822(path) if path.suffix == ".sources" else parse_one_line(path)
    info = release_info(args.release_info)
    codename = system_codename() if args.codename is None else args.codename

    # One stanza per archive and suite; an entry repeated in another file adds its components.
    chosen = {}
    for entry in entries:
        if entry.uri.startswith("cdrom:") or not is_debian_archive(entry, info, codename):
            continue
        key = (entry.uri.rstrip("/"), entry.suite)
        if key in chosen:
            chosen[key].components += [c for c in entry.components if c not in chosen[key].components]
        else:
            chosen[key] = entry

    if not chosen:
        found = "\n".join(f"  {e.origin}: deb {e.uri} {e.suite} {' '.join(e.components)}" for e in entries)
        print("deb_src_list: no deb entry of the Debian archive (release or updates) in the apt sources"
              + (f"; found:\n{found}" if found else " (none found)"), file=sys.stderr)
        return 1

    stanzas = []
    for entry in chosen.values():
        lines = ["Types: deb-src", f"URIs: {entry.uri}", f"Suites: {entry.suite}"]
        if entry.components:
            lines.append("Components: " + " ".join(entry.components))
        if any(entry.signed_by):
            first, *rest = entry.signed_by
            lines.append(f"Signed-By: {first}".rstrip())
            lines += [" " + line for line in rest]
        stanzas.append("\n".join(lines) + "\n")
    sys.stdout.write("\n".join(stanzas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
