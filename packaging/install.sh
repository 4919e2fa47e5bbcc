#!/bin/sh
# Installs Oxlade for the current user from this folder (the unpacked linux tarball):
#   VST3        ~/.vst3/Oxlade.vst3
#   LV2         ~/.lv2/Oxlade.lv2
#   CLAP        ~/.clap/Oxlade.clap            (when the tarball has one)
#   programs    ~/.local/bin/oxlade, ~/.local/bin/oxlade-render
#   menu entry, icon and manual pages under ~/.local/share ($XDG_DATA_HOME)
# and records what it wrote in ~/.local/share/oxlade/installed-files.
#
#   ./install.sh              install (an earlier installation made by this script is removed first)
#   ./install.sh --uninstall  remove everything the installation wrote, and the folders it
#                             created when they are empty again; presets and settings
#                             (~/.config/Harlund/Oxlade) are never touched
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
record_dir="$data_home/oxlade"
record="$record_dir/installed-files"

usage() {
    sed -n '2,13s/^# \{0,1\}//p' "$0"
}

# What this run wrote, collected outside the destination and moved into the record at the end
# (also when the run fails half-way, so --uninstall can clear up what it did write).
list=""
finish() {
    [ -n "$list" ] || return 0
    if [ -s "$list" ]; then
        make_dir "$record_dir"
        chmod 644 "$list"
        mv "$list" "$record"
    else
        rm -f "$list"
    fi
}

# Creates a folder and its missing parents, recording each one it creates.
make_dir() {
    [ -d "$1" ] && return 0
    make_dir "$(dirname "$1")"
    mkdir "$1"
    echo "d $1" >>"$list"
}

# Copies a file, or a folder's files, recording each file and each folder it creates.
install_path() { # source, destination
    if [ -d "$1" ]; then
        make_dir "$2"
        for entry in "$1"/* "$1"/.[!.]*; do
            [ -e "$entry" ] || continue
            install_path "$entry" "$2/$(basename "$entry")"
        done
    else
        make_dir "$(dirname "$2")"
        cp "$1" "$2"
        echo "f $2" >>"$list"
    fi
}

uninstall() {
    if [ ! -f "$record" ]; then
        echo "oxlade: nothing to remove (no $record)"
        return 0
    fi
    # Files first (the record too), then the folders the installation created, deepest first,
    # when they are empty.
    entries=$(cat "$record")
    rm -f "$record"
    printf '%s\n' "$entries" | sed -n 's/^f //p' | while IFS= read -r path; do
        rm -f "$path"
    done
    printf '%s\n' "$entries" | sed -n 's/^d //p' | sort -r | while IFS= read -r path; do
        rmdir "$path" 2>/dev/null || true
    done
    echo "oxlade: removed"
}

case "${1:-}" in
    --uninstall)
        uninstall
        exit 0
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    "") ;;
    *)
        usage >&2
        exit 2
        ;;
esac

if [ -f "$record" ]; then
    uninstall >/dev/null
fi

list=$(mktemp)
trap finish EXIT
installed=""

for bundle in vst3/Oxlade.vst3 lv2/Oxlade.lv2 clap/Oxlade.clap; do
    [ -e "$here/$bundle" ] || continue
    folder=$(dirname "$bundle")
    destination="$HOME/.$folder/$(basename "$bundle")"
    # A copy made by hand before is replaced as a whole, so no stale file stays inside it.
    rm -rf "$destination"
    install_path "$here/$bundle" "$destination"
    installed="$installed
  $destination"
done
for program in "$here"/bin/*; do
    install_path "$program" "$HOME/.local/bin/$(basename "$program")"
    installed="$installed
  $HOME/.local/bin/$(basename "$program")"
done
install_path "$here/share/man" "$data_home/man"
install_path "$here/share/icons" "$data_home/icons"
install_path "$here/share/doc" "$data_home/doc" # the user manual: doc/oxlade/manual
# The menu entry starts the program by its full path: ~/.local/bin may not be on the PATH of
# the desktop session. The path is one quoted argument of the Exec key: \ " ` $ escaped with a
# backslash inside the quotes, then every backslash doubled (the key's value is an escaped
# string) and % written %%.
make_dir "$data_home/applications"
exec_path=$(printf '%s\n' "$HOME/.local/bin/oxlade" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
while IFS= read -r line; do
    case "$line" in
        Exec=oxlade) printf 'Exec="%s"\n' "$exec_path" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$here/share/applications/oxlade.desktop" >"$data_home/applications/oxlade.desktop"
echo "f $data_home/applications/oxlade.desktop" >>"$list"
finish
list=""

echo "oxlade: installed$installed"
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "oxlade: ~/.local/bin is not on your PATH; add it to run oxlade and oxlade-render by name" ;;
esac
