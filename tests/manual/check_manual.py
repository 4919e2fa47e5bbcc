#!/usr/bin/python3
"""Checks a built manual (tools/manual/build_manual.py): every picture the Markdown source
names exists in the built pictures folder and was made by this build's renderer (its SHA-256
is in pictures/STAMP, with the list of pictures made), and every link in the HTML that stays
inside the manual resolves: files exist, "#id" fragments name an element of the page.

usage: check_manual.py OXLADE_RENDER MANUAL_DIR
"""
import hashlib
import html.parser
import pathlib
import re
import sys
import urllib.parse

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "manual" / "manual.md"


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for key in ("href", "src"):
            if key in attrs and attrs[key] is not None:
                self.links.append((tag, attrs[key]))


def main():
    render, manual = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    errors = []
    page = manual / "index.html"
    if not page.is_file():
        sys.exit(f"FAIL: no {page}")

    stamp = (manual / "pictures" / "STAMP").read_text().split("\n")
    digest = hashlib.sha256(render.read_bytes()).hexdigest()
    if stamp[0] != f"oxlade-render {digest}":
        errors.append("the pictures were not made by this build's renderer (STAMP differs)")
    made = set(filter(None, stamp[1:]))

    named = re.findall(r"!\[[^\]]*\]\(pictures/([^)\s]+)\)", SOURCE.read_text(encoding="utf-8"))
    if not named:
        errors.append("the manual names no pictures")
    for name in named:
        if not (manual / "pictures" / name).is_file():
            errors.append(f"picture {name} is missing")
        elif name not in made:
            errors.append(f"picture {name} was not made by the build script")

    parser = Links()
    parser.feed(page.read_text(encoding="utf-8"))
    for tag, link in parser.links:
        url = urllib.parse.urlparse(link)
        if url.scheme in ("http", "https", "mailto") or link.startswith("data:"):
            continue
        if url.path and not (manual / urllib.parse.unquote(url.path)).exists():
            errors.append(f"<{tag}> link to {link}: no such file")
        if url.fragment and not url.path and url.fragment not in parser.ids:
            errors.append(f"<{tag}> link to #{url.fragment}: no such anchor")

    for e in errors:
        print("FAIL:", e)
    print(f"check_manual: {len(named)} pictures, {len(parser.links)} links, {len(errors)} problems")
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
