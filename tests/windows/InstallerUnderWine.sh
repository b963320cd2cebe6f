#!/usr/bin/env bash
# The Windows installer under wine, in a new wine prefix: it installs silently into Program
# Files with a Start-menu shortcut and an uninstall entry; the program started from the
# shortcut works in Documents\Quorbel, which it makes, and makes a run there whose files
# CHECKER holds to the Linux writers' bytes; the uninstaller then leaves nothing of the
# program behind: the prefix's files are as before the install, but for the user's own run
# files in Documents\Quorbel, which stay.
# Usage: InstallerUnderWine.sh SETUP.exe CHECKER
set -euo pipefail
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
setup=$1
checker=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'WINEPREFIX=$scratch/wine "$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

export HOME=$scratch/home WINEPREFIX=$scratch/wine WINEDEBUG=fixme-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY
"$wine64" wineboot -i >"$scratch/wineboot.log" 2>&1 || fail "wineboot: $(cat "$scratch/wineboot.log")"
"$wineserver" -w

drive=$WINEPREFIX/drive_c
program_folder="$drive/Program Files/Quorbel"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorbel.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbel'
documents=$(readlink -f "$drive/users/$(id -un)/Documents")
# Everything in the prefix but wine's own Windows folder and the temporary files.
files() {
    (cd "$drive" && find . -path ./windows -prune -o -path "./users/*/AppData/Local/Temp" -prune \
        -o -path "./users/*/Temp" -prune -o -print | sort)
}
files >"$scratch/before"

"$wine64" "$setup" /S >"$scratch/setup.log" 2>&1 || fail "the installer failed: $(cat "$scratch/setup.log")"
"$wineserver" -w
for file in quorbel.exe qt_sv.qm LICENSE.txt QT-LICENS.txt LGPL-3.0.txt GPL-3.0.txt uninstall.exe; do
    [ -f "$program_folder/$file" ] || fail "the installer left out $file"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
# The shortcut's target and its start folder, as Explorer would start it (wine's own start
# would not wait for the program, nor tell how it ended).
shortcut_texts=$(strings -el "$shortcut")
grep -qxF 'C:\Program Files\Quorbel' <<<"$shortcut_texts" ||
    fail "the shortcut does not start in the program's folder: $shortcut_texts"
grep -qE '^.?C:\\Program Files\\Quorbel\\quorbel\.exe$' <<<"$shortcut_texts" ||
    fail "the shortcut does not name the installed program: $shortcut_texts"
"$wine64" reg query "$key" 2>/dev/null | grep -q 'DisplayName.*Quorbel' ||
    fail "no uninstall entry in the registry"
echo "Installed: $(cd "$program_folder" && ls | tr '\n' ' ')"

# The wine server of the install knew no display; the window's session starts anew with one.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
# Started from the shortcut, as from the Start menu; Documents\Quorbel does not exist yet.
[ ! -e "$documents/Quorbel" ] || fail "$documents/Quorbel is there before the first start"
WORKS_IN="$documents/Quorbel" "$here/WindowUnderWine.sh" "$program_folder/quorbel.exe" "$checker" \
    "$program_folder"
echo "Started from its shortcut, the program worked in Documents\\Quorbel"

"$wine64" 'C:\Program Files\Quorbel\uninstall.exe' /S >"$scratch/uninstall.log" 2>&1 ||
    fail "the uninstaller failed: $(cat "$scratch/uninstall.log")"
# The uninstaller runs from a copy of itself, which it leaves running: wait for all of it.
"$wineserver" -w
files | grep -v "^\./users/[^/]*/Documents/Quorbel" >"$scratch/after" || true
if ! diff "$scratch/before" "$scratch/after" >"$scratch/diff"; then
    fail "uninstalling left files behind or took some away: $(cat "$scratch/diff")"
fi
! "$wine64" reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is still in the registry"
[ -f "$documents/Quorbel/Quorbel_ratta.txt" ] || fail "uninstalling took the user's files"
echo "Uninstalled: nothing of the program is left; the user's files in Documents\\Quorbel stay."
