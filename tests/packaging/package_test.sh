#!/usr/bin/env bash
# The packages scripts/package makes, checked the way a user meets them:
#   - packaging twice gives the same bytes (SHA256SUMS equal), with another umask and time zone;
#   - lintian --pedantic finds no error, no warning and no hardening note in the .deb, and
#     hardening-check passes on every binary in it;
#   - the .deb unpacked into a scratch root holds exactly the files listed here, with sane
#     permissions and owners, and its VST3 and LV2 load through the hosting test from there;
#   - install.sh into a scratch HOME, then --uninstall, leaves nothing behind (a preset and
#     another plug-in the user had stay);
#   - under wine (a private prefix), the Windows installer runs silently, the VST3 lands in
#     Common Files\VST3 and loads through the Windows hosting test from there; the uninstaller
#     removes every installed file and its registry entry and leaves a preset in place.
# The Windows part is skipped (with a message) when wine or the Windows build is missing.
# Environment: OXLADE_RELEASE_BUILD, OXLADE_WINDOWS_BUILD (build folders), OXLADE_HOST_TESTS (the
# Linux hosting test binary, optional), OXLADE_PROJECT_VERSION (the CMake project version).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
release=${OXLADE_RELEASE_BUILD:?}
windows=${OXLADE_WINDOWS_BUILD:?}
version=${OXLADE_PROJECT_VERSION:?}
host_tests=${OXLADE_HOST_TESTS:-}
[ "${OXLADE_SKIP_WINDOWS:-0}" != "1" ] || windows=/nonexistent # the Windows build may be stale

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# --- Packaging twice ----------------------------------------------------------------------------
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}
OXLADE_RELEASE_BUILD=$release OXLADE_WINDOWS_BUILD=$windows "$source_dir/scripts/package" --no-build --out "$work/a"
(umask 077 && TZ=Pacific/Auckland OXLADE_RELEASE_BUILD=$release OXLADE_WINDOWS_BUILD=$windows \
    "$source_dir/scripts/package" --no-build --out "$work/b" >/dev/null)
if cmp -s "$work/a/SHA256SUMS" "$work/b/SHA256SUMS"; then
    ok "packaging twice gives the same bytes"
else
    fail "packaging twice gives different bytes"; diff "$work/a/SHA256SUMS" "$work/b/SHA256SUMS" || true
fi
(cd "$work/a" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS matches" || fail "SHA256SUMS does not match the files"

deb="$work/a/oxlade_${version}_amd64.deb"
tarball="$work/a/oxlade-$version-linux-x86_64.tar.gz"
setup="$work/a/oxlade-$version-windows-x64-setup.exe"
winzip="$work/a/oxlade-$version-windows-x64.zip"
expected_dist="SHA256SUMS $(basename "$tarball") $(basename "$deb")"
win_built=0
if [ -e "$windows/oxlade-render.exe" ]; then
    win_built=1
    expected_dist="SHA256SUMS $(basename "$tarball") $(basename "$winzip") $(basename "$setup") $(basename "$deb")"
fi
[ "$(cd "$work/a" && LC_ALL=C ls | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$expected_dist" | LC_ALL=C sort | tr '\n' ' ')" ] \
    && ok "dist holds $expected_dist" || fail "dist holds $(ls "$work/a" | tr '\n' ' ')"

# --- lintian ------------------------------------------------------------------------------------
# Pedantic: no error, no warning, and no hardening note. What lintian 2.116 still reports at the
# information level, and why it stays:
#   spelling-error-in-binary "wTh": bytes inside embedded binary data, not a text.
if lintian --pedantic --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1; then
    ok "lintian --pedantic: no error, no warning ($(grep -c '^[IP]:' "$work/lintian.txt" || true) notes)"
else
    fail "lintian"; cat "$work/lintian.txt"
fi
if grep -q ' hardening-' "$work/lintian.txt"; then
    fail "lintian notes missing hardening:"; grep ' hardening-' "$work/lintian.txt"
else
    ok "lintian: no hardening note"
fi

# --- The package's files ------------------------------------------------------------------------
clap=0
[ -e "$release/Oxlade_artefacts/Release/CLAP/Oxlade.clap" ] && clap=1
expected_files=(
    "755 usr/bin/oxlade"
    "755 usr/bin/oxlade-render"
    "644 usr/lib/lv2/Oxlade.lv2/dsp.ttl"
    "644 usr/lib/lv2/Oxlade.lv2/libOxlade.so"
    "644 usr/lib/lv2/Oxlade.lv2/manifest.ttl"
    "644 usr/lib/lv2/Oxlade.lv2/ui.ttl"
    "644 usr/lib/vst3/Oxlade.vst3/Contents/x86_64-linux/Oxlade.so"
    "644 usr/share/applications/oxlade.desktop"
    "644 usr/share/doc/oxlade/changelog.gz"
    "644 usr/share/doc/oxlade/copyright"
    "644 usr/share/icons/hicolor/16x16/apps/oxlade.png"
    "644 usr/share/icons/hicolor/24x24/apps/oxlade.png"
    "644 usr/share/icons/hicolor/32x32/apps/oxlade.png"
    "644 usr/share/icons/hicolor/48x48/apps/oxlade.png"
    "644 usr/share/icons/hicolor/256x256/apps/oxlade.png"
    "644 usr/share/man/man1/oxlade-render.1.gz"
    "644 usr/share/man/man1/oxlade.1.gz"
    "644 usr/share/oxlade/update-check"
)
[ $clap = 0 ] || expected_files+=("644 usr/lib/clap/Oxlade.clap")
# The user manual, as the build made it (scripts/package builds it when missing).
while IFS= read -r f; do
    expected_files+=("644 usr/share/doc/oxlade/manual/$f")
done < <(cd "$release/manual" && find . -type f ! -name STAMP -printf '%P\n')
root="$work/root"
dpkg-deb -x "$deb" "$root"
actual=$(cd "$root" && find . -type f -printf '%m %P\n' | LC_ALL=C sort -k2)
expected=$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort -k2)
[ "$actual" = "$expected" ] && ok "the package holds the ${#expected_files[@]} listed files, modes as listed" \
    || { fail "package files"; diff <(echo "$expected") <(echo "$actual") || true; }
odd=$(cd "$root" && find . -mindepth 1 \( -type d ! -perm 755 \) -o \( ! -type d ! -type f \) | head -5)
[ -z "$odd" ] && ok "folders 0755, no links or special files" || fail "folders or other entries: $odd"
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = "root/root" ] && ok "everything owned by root/root" || fail "owners: $owners"

control=$(dpkg-deb -f "$deb" Package Version Architecture)
[ "$control" = "$(printf 'Package: oxlade\nVersion: %s\nArchitecture: amd64' "$version")" ] \
    && ok "control: oxlade $version amd64" || fail "control fields: $control"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libasound2 libcurl3-gnutls libflac12 libx11-6; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
"$root/usr/bin/oxlade-render" --version | grep -qx "oxlade-render $version" \
    && ok "the packaged renderer says its version" || fail "packaged oxlade-render --version"
grep -qx "Exec=oxlade" "$root/usr/share/applications/oxlade.desktop" \
    && grep -qx "Icon=oxlade" "$root/usr/share/applications/oxlade.desktop" || fail "desktop entry Exec/Icon"
python3 - "$root/usr/share/icons/hicolor" "$source_dir/packaging/oxlade.ico" <<'PY' && ok "icons: RGBA PNGs at 16 to 256 pixels, the .ico with the same frames" || fail "icons"
import struct, sys
sizes = (16, 24, 32, 48, 256)
for size in sizes:
    data = open("%s/%dx%d/apps/oxlade.png" % (sys.argv[1], size, size), "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
    assert struct.unpack(">IIBB", data[16:26]) == (size, size, 8, 6), (size, struct.unpack(">IIBB", data[16:26]))
ico = open(sys.argv[2], "rb").read()
reserved, kind, count = struct.unpack("<HHH", ico[:6])
assert (reserved, kind) == (0, 1), "not an icon"
frames = []
for i in range(count):
    w, h, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i : 22 + 16 * i])
    frame = ico[offset : offset + length]
    assert frame[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", frame[16:24]) == (w or 256, h or 256), i
    frames.append(w or 256)
assert tuple(sorted(frames)) == sizes, frames
PY
# The package manager updates this installation: the update check is off by default (the
# plug-in's side of it is in the update-check test); the tarball keeps it on.
grep -qx "off" "$root/usr/share/oxlade/update-check" && ok "the package turns the update check off by default" \
    || fail "usr/share/oxlade/update-check does not say off"
zcat "$root/usr/share/doc/oxlade/changelog.gz" | head -1 | grep -q "^oxlade ($version) " || fail "changelog heading"

# Every shipped program and plug-in module is hardened as Debian builds its own: PIE (programs),
# stack protector, fortified libc calls, full RELRO with immediate binding. Control-flow
# protection is compiled in (-fcf-protection) but cannot show in the linked file: Debian 12's C
# start files carry no CET property, so its own programs fail that check too.
mapfile -t elves < <(cd "$root" && find usr -type f \( -name '*.so' -o -name '*.clap' -o -path 'usr/bin/*' \) | LC_ALL=C sort)
if (cd "$root" && hardening-check --nocfprotection "${elves[@]}") >"$work/hardening.txt" 2>&1; then
    ok "hardening-check: ${#elves[@]} binaries with PIE, stack protector, fortify, RELRO, BIND_NOW"
else
    fail "hardening-check"; cat "$work/hardening.txt"
fi

# The installed plug-ins load through the hosting test from where the package put them. The
# test honours the two variables (a bundle path that does not exist must fail it).
if [ -x "$host_tests" ]; then
    filter='Hosting.Vst3BundleLoadsAndBehaves:Hosting.Lv2BundleLoadsAndBehaves'
    if OXLADE_VST3_BUNDLE="$root/usr/lib/vst3/Oxlade.vst3" OXLADE_LV2_BUNDLE="$root/usr/lib/lv2/Oxlade.lv2" \
        "$host_tests" --gtest_filter="$filter" --gtest_brief=1 >"$work/host.txt" 2>&1; then
        ok "installed VST3 and LV2 load and behave in the hosting test"
    else
        fail "hosting test on the installed bundles"; cat "$work/host.txt"
    fi
    if OXLADE_VST3_BUNDLE="$work/none.vst3" OXLADE_LV2_BUNDLE="$work/none/none.lv2" \
        "$host_tests" --gtest_filter="$filter" >/dev/null 2>&1; then
        fail "the hosting test ignores OXLADE_VST3_BUNDLE / OXLADE_LV2_BUNDLE"
    fi
else
    echo "note: no hosting test binary (OXLADE_HOST_TESTS=OFF), installed bundles not loaded"
fi

# --- Tarball and install.sh ---------------------------------------------------------------------
mkdir "$work/tar"
tar -C "$work/tar" -xzf "$tarball"
unpacked="$work/tar/oxlade-$version-linux-x86_64"
[ -x "$unpacked/install.sh" ] || fail "no install.sh in the tarball"
[ -z "$(find "$unpacked" -name update-check)" ] || fail "the tarball turns the update check off"
for pair in "vst3/Oxlade.vst3/Contents/x86_64-linux/Oxlade.so=usr/lib/vst3/Oxlade.vst3/Contents/x86_64-linux/Oxlade.so" \
            "lv2/Oxlade.lv2/libOxlade.so=usr/lib/lv2/Oxlade.lv2/libOxlade.so" \
            "bin/oxlade=usr/bin/oxlade" "bin/oxlade-render=usr/bin/oxlade-render"; do
    cmp -s "$unpacked/${pair%%=*}" "$root/${pair#*=}" || fail "tarball's ${pair%%=*} differs from the package's"
done

# The menu entry's Exec key as a desktop environment reads it (the Desktop Entry Specification:
# the value's string escapes, then quoted arguments): prints the argument list, one per line.
exec_arguments() { # desktop file
    python3 - "$1" <<'PY'
import sys
value = None
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    if line.startswith("Exec="):
        value = line[len("Exec="):]
assert value is not None, "no Exec key"
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
text, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
        text += escapes[value[i + 1]]; i += 2
    else:
        text += value[i]; i += 1
args, current, quoted, started, i = [], "", False, False, 0
reserved = set(" \t\n\"'\\><~|&;$*?#()`")
while i < len(text):
    c = text[i]
    if quoted:
        if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            current += text[i + 1]; i += 2; continue
        if c == '"':
            quoted = False
        elif c == "%":
            assert text[i + 1 : i + 2] == "%", "field code in %r" % value
            current += c; i += 1
        else:
            current += c
    elif c == '"':
        quoted = started = True
    elif c == " ":
        if started:
            args.append(current); current, started = "", False
    else:
        assert c not in reserved, "unquoted reserved character %r in %r" % (c, value)
        if c == "%":
            assert text[i + 1 : i + 2] == "%", "field code in %r" % value
            i += 1
        current += c; started = True
    i += 1
assert not quoted, "unterminated quote in %r" % value
if started:
    args.append(current)
print("\n".join(args))
PY
}

# Licence texts: the tarball's, used outside Debian, holds every licence text its statements
# refer to (GPL-3 included) instead of pointing to Debian's folder; the package's names what it
# holds and credits the CLAP headers with the CLAP plug-in.
licence_check() { # copyright file, what, expected text...
    local file=$1 what=$2; shift 2
    local missing=() needle
    grep -q '/usr/share/common-licenses' "$file" && missing+=("no /usr/share/common-licenses reference")
    for needle in "$@"; do
        grep -qF -- "$needle" "$file" || missing+=("$needle")
    done
    [ ${#missing[@]} = 0 ] && ok "$what: licence texts and credits complete" || fail "$what lacks: ${missing[*]}"
}
gpl3_heading="Version 3, 29 June 2007"
licence_check "$unpacked/COPYRIGHT" "tarball COPYRIGHT" "$gpl3_heading" "==== Licence text: GPL-3 ====" "==== Licence text: Apache-2.0 ===="
clap_credit=()
[ $clap = 0 ] || clap_credit=("==== The CLAP headers (Oxlade.clap) ====" "CLAP plug-ins")
for needle in "VST3, LV2" "${clap_credit[@]}"; do
    grep -qF -- "$needle" "$root/usr/share/doc/oxlade/copyright" || fail "package copyright lacks: $needle"
done

# A home folder whose name holds a space and an ampersand.
home="$work/home of a&b"
mkdir -p "$home/.config/Harlund/Oxlade/Presets" "$home/.lv2/Other.lv2"
echo '<Parameters clipperV2="1"/>' >"$home/.config/Harlund/Oxlade/Presets/Mine.hlpd"
echo "another plug-in" >"$home/.lv2/Other.lv2/manifest.ttl"
before=$(cd "$home" && find . | LC_ALL=C sort)
user_env=(env -i HOME="$home" PATH=/usr/bin:/bin)
"${user_env[@]}" "$unpacked/install.sh" >"$work/install.txt" || { fail "install.sh"; cat "$work/install.txt"; }
"${user_env[@]}" "$unpacked/install.sh" >"$work/install.txt" || { fail "install.sh a second time"; cat "$work/install.txt"; }
for f in .vst3/Oxlade.vst3/Contents/x86_64-linux/Oxlade.so .lv2/Oxlade.lv2/libOxlade.so .lv2/Oxlade.lv2/manifest.ttl \
         .local/share/applications/oxlade.desktop .local/share/icons/hicolor/256x256/apps/oxlade.png \
         .local/share/man/man1/oxlade-render.1.gz .local/share/man/man1/oxlade.1.gz; do
    [ -f "$home/$f" ] || fail "install.sh did not install ~/$f"
done
[ $clap = 0 ] || [ -f "$home/.clap/Oxlade.clap" ] || fail "install.sh did not install ~/.clap/Oxlade.clap"
[ -x "$home/.local/bin/oxlade" ] || fail "install.sh did not install ~/.local/bin/oxlade"
[ "$("$home/.local/bin/oxlade-render" --version)" = "oxlade-render $version" ] || fail "installed oxlade-render"
[ "$(exec_arguments "$home/.local/share/applications/oxlade.desktop")" = "$home/.local/bin/oxlade" ] \
    && ok "the installed menu entry starts $home/.local/bin/oxlade" \
    || fail "installed desktop entry's Exec: $(grep '^Exec=' "$home/.local/share/applications/oxlade.desktop")"
"${user_env[@]}" "$unpacked/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall"
after=$(cd "$home" && find . | LC_ALL=C sort)
if [ "$before" = "$after" ]; then
    ok "install.sh twice, then --uninstall: the home folder is as it was (preset and other plug-in kept)"
else
    fail "install.sh --uninstall left the home folder changed"; diff <(echo "$before") <(echo "$after") || true
fi

# Quotes, dollars, backquotes, backslashes and percent signs in the home folder's name.
odd_home="$work/\"q\" \$x \`y\` back\\slash 100%"
mkdir -p "$odd_home"
if env -i HOME="$odd_home" PATH=/usr/bin:/bin "$unpacked/install.sh" >/dev/null \
    && [ "$(exec_arguments "$odd_home/.local/share/applications/oxlade.desktop")" = "$odd_home/.local/bin/oxlade" ]; then
    ok "the menu entry names the program in a home folder with quotes, \$, \`, \\ and %"
else
    fail "desktop entry in an odd home: $(grep '^Exec=' "$odd_home/.local/share/applications/oxlade.desktop")"
fi
env -i HOME="$odd_home" PATH=/usr/bin:/bin "$unpacked/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall (odd home)"

# --- Windows installer under wine ---------------------------------------------------------------
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine=$(command -v "$candidate")
        break
    fi
done
if [ $win_built = 0 ]; then
    echo "note: no Windows build in $windows, Windows installer not checked"
elif [ -z "$wine" ]; then
    echo "note: wine is not installed, Windows installer not checked"
else
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    unset DISPLAY
    wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
    win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
    win cmd /c exit >/dev/null || true # creates the prefix
    "$wineserver" -w
    drive_c="$WINEPREFIX/drive_c"
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Oxlade'
    appdata=$(win winepath -u "$(win cmd /c echo %APPDATA%)")
    files_before=$(cd "$drive_c" && find . -type f ! -path './users/*/Temp/*' | LC_ALL=C sort)

    "$wine" "$setup" /S 2>/dev/null || fail "installer /S exited with $?"
    "$wineserver" -w
    vst3="$drive_c/Program Files/Common Files/VST3/Oxlade.vst3"
    [ -f "$vst3/Contents/x86_64-win/Oxlade.vst3" ] && ok "the installer put the VST3 in Common Files\\VST3" \
        || fail "no VST3 in Common Files\\VST3"
    [ $clap = 0 ] || [ -f "$drive_c/Program Files/Common Files/CLAP/Oxlade.clap" ] || fail "no CLAP in Common Files\\CLAP"
    [ -f "$drive_c/Program Files/Harlund/Oxlade/oxlade-render.exe" ] || fail "no renderer in Program Files\\Harlund\\Oxlade"
    win reg query "$uninstall_key" /v DisplayVersion | grep -q "REG_SZ *$version\$" \
        && ok "Add/Remove Programs entry, version $version" || fail "no uninstall registry entry with version $version"
    mkdir "$work/zip"
    python3 -m zipfile -e "$winzip" "$work/zip"
    licence_check "$work/zip/oxlade-$version-windows-x64/COPYRIGHT.txt" "Windows COPYRIGHT.txt" "$gpl3_heading" \
        "winpthreads" "GCC runtime libraries" "libpng" "zlib" "VST3 and CLAP plug-ins and the offline renderer" "${clap_credit[@]:0:1}"
    cmp -s "$vst3/Contents/x86_64-win/Oxlade.vst3" "$work/zip/oxlade-$version-windows-x64/VST3/Oxlade.vst3/Contents/x86_64-win/Oxlade.vst3" \
        && ok "the zip holds the installed VST3" || fail "zip and installer VST3 differ"

    if OXLADE_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Oxlade.vst3' \
        "$wine" "$windows/oxlade_host_tests.exe" --gtest_filter=Hosting.Vst3BundleLoadsAndBehaves --gtest_brief=1 >"$work/winhost.txt" 2>&1; then
        ok "the installed VST3 loads and behaves in the Windows hosting test"
    else
        fail "Windows hosting test on the installed VST3"; cat "$work/winhost.txt"
    fi
    "$wineserver" -w

    # Installing again: over an installation elsewhere (/D=) and then without /D= it stays there,
    # one installation with one entry; over an older version it replaces it; a newer one is left
    # as it is under /S, with exit code 3.
    reg_value() { win reg query "$uninstall_key" /v "$1" | sed -n "s/^ *$1 *REG_SZ *//p"; }
    elsewhere="$drive_c/Elsewhere/Oxlade"
    "$wine" "$setup" /S '/D=C:\Elsewhere\Oxlade' 2>/dev/null || fail "installer /S /D= exited with $?"
    "$wineserver" -w
    [ -f "$elsewhere/oxlade-render.exe" ] && [ ! -e "$drive_c/Program Files/Harlund" ] \
        && ok "installing again with /D= moves the installation there, the first one removed" \
        || fail "installing with /D= over the default folder: $(ls "$drive_c/Program Files/Harlund/Oxlade" 2>&1)"
    "$wine" "$setup" /S 2>/dev/null || fail "installer /S (again) exited with $?"
    "$wineserver" -w
    [ -f "$elsewhere/oxlade-render.exe" ] && [ ! -e "$drive_c/Program Files/Harlund" ] \
        && [ "$(reg_value InstallLocation)" = 'C:\Elsewhere\Oxlade' ] \
        && ok "installing again without /D= replaces the installation where it is" \
        || fail "the second installation went elsewhere (InstallLocation $(reg_value InstallLocation))"
    win reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null
    "$wine" "$setup" /S 2>/dev/null || fail "installer /S over 0.9.0 exited with $?"
    "$wineserver" -w
    [ "$(reg_value DisplayVersion)" = "$version" ] && ok "an older installed version is replaced" \
        || fail "over 0.9.0: DisplayVersion $(reg_value DisplayVersion)"
    win reg add "$uninstall_key" /v DisplayVersion /d 99.0.0 /f >/dev/null
    rm "$elsewhere/oxlade-render.exe"
    set +e
    "$wine" "$setup" /S 2>/dev/null
    status=$?
    set -e
    "$wineserver" -w
    [ $status = 3 ] && [ ! -e "$elsewhere/oxlade-render.exe" ] && [ "$(reg_value DisplayVersion)" = 99.0.0 ] \
        && ok "a newer installed version is left as it is under /S (exit 3)" \
        || fail "over 99.0.0: exit $status, DisplayVersion $(reg_value DisplayVersion)"
    win reg add "$uninstall_key" /v DisplayVersion /d "$version" /f >/dev/null
    "$wine" "$setup" /S 2>/dev/null || fail "installer /S (last) exited with $?"
    "$wineserver" -w

    mkdir -p "$appdata/Harlund/Oxlade/Presets"
    echo '<Parameters clipperV2="1"/>' >"$appdata/Harlund/Oxlade/Presets/Mine.hlpd"
    # The silent uninstall as the README gives it: it has finished when it returns.
    "$wine" 'C:\Elsewhere\Oxlade\uninstall.exe' /S '_?=C:\Elsewhere\Oxlade' 2>/dev/null || fail "uninstaller /S _?= exited with $?"
    [ ! -e "$vst3" ] && ok "the silent uninstall in place has finished when it returns" || fail "the uninstaller returned before removing the VST3"
    # Then the README's two commands, once wine has let go of the finished uninstaller (the
    # uninstaller's own file stays by design; these remove what it could not).
    "$wineserver" -w
    # (Unquoted: wine hands cmd a quoted argument with its quotes escaped; this path has no space.)
    win cmd /c 'del C:\Elsewhere\Oxlade\uninstall.exe' >/dev/null
    win cmd /c 'rmdir C:\Elsewhere\Oxlade C:\Elsewhere' >/dev/null
    "$wineserver" -w
    files_after=$(cd "$drive_c" && find . -type f ! -path './users/*/Temp/*' ! -path "*/Harlund/Oxlade/Presets/Mine.hlpd" | LC_ALL=C sort)
    if [ "$files_before" = "$files_after" ]; then
        ok "the uninstaller removed every installed file"
    else
        fail "files left by the uninstaller:"; diff <(echo "$files_before") <(echo "$files_after") || true
    fi
    [ ! -e "$vst3" ] && [ ! -e "$drive_c/Program Files/Harlund" ] && [ ! -e "$drive_c/Elsewhere" ] \
        && [ ! -e "$drive_c/Program Files/Common Files/CLAP" ] || fail "installed folders left behind"
    if win reg query "$uninstall_key" >/dev/null 2>&1; then
        fail "the uninstall registry entry is still there"
    else
        ok "registry entry removed"
    fi
    [ -f "$appdata/Harlund/Oxlade/Presets/Mine.hlpd" ] && ok "the user's preset stayed" || fail "the uninstaller removed the user's preset"
    "$wineserver" -k 2>/dev/null || true
fi

[ $failures -eq 0 ] || { echo "packaging: $failures failure(s)"; exit 1; }
echo "packaging: all checks passed"
