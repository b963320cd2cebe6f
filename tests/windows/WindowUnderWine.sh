#!/usr/bin/env bash
# The real quorbel.exe under wine, on a virtual screen of its own with a window manager, used
# as a user uses it: a click on "Starta uträkning", on "Rätta" with a correct row typed into
# its box, and on "Verifiera att alla rader unika", each message answered with Enter, then
# "Avsluta". The files it leaves must be the bytes the Linux build's own writers make of the
# same rows (CR LF, Windows-1252), which CHECKER (built for Linux) holds them to.
# Usage: WindowUnderWine.sh PROGRAM.exe CHECKER [FOLDER]
# The program starts in FOLDER, or without it in a new empty folder. Environment: WINEPREFIX
# (a new one of its own, with a home of its own, when unset); WORKS_IN, the folder the program
# is expected to write its files into (the start folder when unset).
set -euo pipefail
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
program=$1
checker=$2
scratch=$(mktemp -d)
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    # A prefix of our own goes with its wine server, which may still be writing into it.
    if [ "${WINEPREFIX:-}" = "$scratch/wine" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    rm -rf "$scratch" || true
}
trap cleanup EXIT
folder=${3:-$scratch/folder}
mkdir -p "$folder"
works_in=${WORKS_IN:-$folder}
# A home of its own unless told: a new wine prefix links its Documents and Desktop into it.
if [ -z "${WINEPREFIX:-}" ]; then
    export HOME=$scratch/home
    mkdir -p "$HOME"
fi
export WINEPREFIX=${WINEPREFIX:-$scratch/wine} WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() {
    echo "FAILED: $*" >&2
    # What the screen showed, for whoever reads the log: the windows and where they stand.
    [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep -E '"[^"]+"' | head -20 >&2
    # With ImageMagick, and QUORBEL_SCREENSHOT naming a file, a picture of the screen too.
    if [ -n "${QUORBEL_SCREENSHOT:-}" ] && command -v import >/dev/null; then
        import -window root "$QUORBEL_SCREENSHOT" 2>/dev/null || true
    fi
    exit 1
}

# A display of our own: Xvfb picks a free number and tells it.
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
started+=($!)
read -r -t 20 display <&5 || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=:$display
openbox >"$scratch/openbox.log" 2>&1 &
started+=($!)
# A window mapped before the manager runs is never managed and never gets the focus.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
[ -e "$WINEPREFIX/system.reg" ] || "$wine64" wineboot -i >"$scratch/wineboot.log" 2>&1 ||
    fail "wineboot: $(cat "$scratch/wineboot.log")"

(cd "$folder" && exec "$wine64" "$program") >"$scratch/program.log" 2>&1 &
program_pid=$!
started+=("$program_pid")

# windows TITLE: the ids of the mapped windows of that name.
windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
wait_for() { # wait_for TITLE COUNT
    local _
    for _ in $(seq 300); do
        [ "$(windows "$1" | wc -l)" -ge "$2" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$scratch/program.log")"
        sleep 0.1
    done
    fail "no window \"$1\" (wanted $2) after 30 s: $(cat "$scratch/program.log")"
}
wait_gone() { # wait_gone TITLE COUNT: until fewer than COUNT are mapped
    local _
    for _ in $(seq 100); do
        [ "$(windows "$1" | wc -l)" -lt "$2" ] && return 0
        sleep 0.1
    done
    fail "the window \"$1\" stayed open"
}

# answer TITLE: Enter into the newest window of that name, once it has the focus.
answer() {
    local box
    box=$(windows "$1" | tail -1)
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    xdotool key --clearmodifiers Return
}

main_title="Quorbel version 1.3"
wait_for "$main_title" 1
main=$(windows "$main_title" | head -1)
sleep 1

# click X Y WIDTH HEIGHT: the middle of a control given in the layout's twips (6300 by 6570 for
# the whole client area), wherever the window stands and whatever its scale.
click() {
    local info left top width height x y
    # The client area itself, not the manager's frame around it.
    info=$(xwininfo -id "$main")
    left=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    top=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    height=$(sed -n 's/.*Height: *//p' <<<"$info")
    x=$((left + ($1 * 2 + $3) * width / 12600))
    y=$((top + ($2 * 2 + $4) * height / 13140))
    xdotool mousemove --sync "$x" "$y" click 1
}

# The most rows a run makes: a click into the row-count slider's track, right of its handle,
# gives it the focus, and End takes it to its right end, 10000.
click 4900 120 200 255
sleep 0.2
xdotool key --clearmodifiers End
sleep 0.2

# "Starta uträkning" with the other defaults: the three files.
click 3960 4200 2175 375
for _ in $(seq 300); do
    [ "$(find "$works_in" -maxdepth 1 -name 'Quorbel_*.txt' | wc -l)" -ge 3 ] && break
    sleep 0.1
done
[ "$(find "$works_in" -maxdepth 1 -name 'Quorbel_*.txt' | wc -l)" -ge 3 ] ||
    fail "\"Starta uträkning\" wrote no three files into $works_in"

# "Rätta": its box takes the correct row, its message is answered with Enter.
click 3960 4560 2175 375
wait_for "Mata in rätt rad" 1
box=$(windows "Mata in rätt rad" | tail -1)
xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
xdotool type --delay 20 "1x21x21x21x21"
xdotool key --clearmodifiers Return
wait_gone "Mata in rätt rad" 1
wait_for "Quorbel" 1
answer "Quorbel"
wait_gone "Quorbel" 1

# "Verifiera att alla rader unika": one message.
click 3960 4920 2175 375
wait_for "Quorbel" 1
answer "Quorbel"
wait_gone "Quorbel" 1

# "Avsluta" ends the program, without asking, and without a fault.
click 120 5760 6015 615
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "\"Avsluta\" did not end the program"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$scratch/program.log")"

rows=$(head -1 "$works_in/Quorbel_ratta.txt" | tr -dc '0-9')
[ "${rows:-0}" -eq 10000 ] || fail "the run made ${rows:-no} rows, not the slider's 10000"
echo "quorbel.exe made $rows rows and graded them in $works_in"
"$checker" "$works_in" "1X21X21X21X21" || fail "the files differ from what the Linux writers make"
echo "The window under wine made a run, graded it and checked it; its files are byte-correct."
