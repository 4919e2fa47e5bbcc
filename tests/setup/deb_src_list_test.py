#!/usr/bin/env python3
"""Unit test of tools/setup/deb_src_list.py: the deb-src list scripts/setup derives from the
machine's apt sources. apt itself reads the list the script writes, so the check is what apt
would fetch from, not the script's text."""

import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "setup" / "deb_src_list.py"

ONE_LINE = """\
# the machine's mirror, with options
deb [ arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg ] http://mirror.example/debian bookworm main contrib
deb-src http://mirror.example/debian bookworm main
#deb http://commented.example/debian bookworm main
deb http://security.example/debian-security bookworm-security main
deb [trusted=yes] http://thirdparty.example/apt stable main
deb http://mirror.example/debian bookworm-backports main
deb file:/srv/flat ./
"""

DEB822 = """\
Types: deb
URIs: http://proxy.example:3142/debian
Suites: bookworm bookworm-updates
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGQiNLYBEACgg2DtSnIlyp9vHvrm
 -----END PGP PUBLIC KEY BLOCK-----

# switched off: must not appear
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb deb-src
URIs: http://mirror.example/debian/
Suites: bookworm
Components: main non-free
"""

# What apt's fetched Release files say (apt-get indextargets), where the machine has them.
RELEASE_INFO = """\
http://mirror.example/debian/|bookworm|Debian|Debian
http://mirror.example/debian/|bookworm-backports|Debian Backports|Debian Backports
http://security.example/debian-security/|bookworm-security|Debian|Debian-Security
http://thirdparty.example/apt/|stable|Someone|Someone
http://proxy.example:3142/debian/|bookworm|Debian|Debian
http://proxy.example:3142/debian/|bookworm-updates|Debian|Debian
"""


class DebSrcList(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())
        self.parts = self.dir / "sources.list.d"
        self.parts.mkdir()
        self.out = self.dir / "out"
        self.out.mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        (self.parts / name).write_text(text)

    def derive(self, release_info=None, codename="bookworm"):
        """Runs the script on the folder; returns (exit code, what apt reads from its output, stderr)."""
        info = self.dir / "release-info"
        info.write_text(release_info or "")
        result = subprocess.run([sys.executable, str(SCRIPT), "--release-info", str(info), "--codename", codename,
                                 str(self.dir / "missing.list"), str(self.parts)], capture_output=True, text=True)
        if result.returncode != 0:
            return result.returncode, None, result.stderr
        (self.out / "derived.sources").write_text(result.stdout)
        return 0, self.apt_view(), result.stderr

    def apt_view(self):
        """The deb-src archives apt itself parses from the derived list: {(uri, suite): components}."""
        listing = subprocess.run(
            ["apt-get", "-o", "Dir::Etc::SourceList=/dev/null", "-o", f"Dir::Etc::SourceParts={self.out}",
             "-o", f"Dir::State::Lists={self.dir}", "indextargets", "--no-release-info",
             "--format", "$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)"],
            capture_output=True, text=True, check=True).stdout
        view = {}
        for line in sorted(set(listing.splitlines())):
            kind, uri, suite, component = line.split()
            self.assertEqual(kind, "deb-src")
            view.setdefault((uri, suite), set()).add(component)
        return view

    def test_debian_archive_entries_become_deb_src(self):
        self.write("a.list", ONE_LINE)
        self.write("b.sources", DEB822)
        code, view, _ = self.derive(RELEASE_INFO)
        self.assertEqual(code, 0)
        # Security, backports, third-party, disabled, commented and flat entries are left out;
        # the mirror's two entries are one archive with the components of both.
        self.assertEqual(view, {
            ("http://mirror.example/debian/", "bookworm"): {"main", "contrib", "non-free"},
            ("http://proxy.example:3142/debian/", "bookworm"): {"main", "non-free-firmware"},
            ("http://proxy.example:3142/debian/", "bookworm-updates"): {"main", "non-free-firmware"},
        })

    def test_keys_carried_over(self):
        self.write("a.list", ONE_LINE)
        self.write("b.sources", DEB822)
        result = subprocess.run([sys.executable, str(SCRIPT), "--release-info", "/dev/null", "--codename", "bookworm",
                                 str(self.parts)], capture_output=True, text=True, check=True).stdout
        stanzas = {s.split("\n")[1]: s for s in result.strip().split("\n\n")}
        self.assertIn("Signed-By: /usr/share/keyrings/mirror.gpg", stanzas["URIs: http://mirror.example/debian"])
        self.assertIn(textwrap.dedent("""\
            Signed-By:
             -----BEGIN PGP PUBLIC KEY BLOCK-----
             .
             mQINBGQiNLYBEACgg2DtSnIlyp9vHvrm
             -----END PGP PUBLIC KEY BLOCK-----"""), stanzas["URIs: http://proxy.example:3142/debian"])

    def test_without_release_files_the_suite_decides(self):
        # Fresh lists (nothing fetched yet): the release's codename and its updates suite count.
        self.write("a.list", ONE_LINE)
        cases = [("bookworm", {("http://mirror.example/debian/", "bookworm"): {"main", "contrib"}}),
                 ("trixie", None)]
        for codename, expected in cases:
            with self.subTest(codename=codename):
                code, view, err = self.derive(None, codename)
                self.assertEqual(view, expected)
                if expected is None:
                    self.assertEqual(code, 1)
                    self.assertIn("no deb entry of the Debian archive", err)
                    self.assertIn("a.list:7: deb http://mirror.example/debian bookworm-backports main", err)


if __name__ == "__main__":
    unittest.main()
