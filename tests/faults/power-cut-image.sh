#!/usr/bin/env bash
# Power cuts in the middle of "Starta uträkning", on a real ext4 file system: the save probe
# saves a run's set over an older one on a small loop-mounted image and is killed at one of its
# file calls; the image is copied at that instant, as a power cut would leave the disk; the copy
# is checked and mounted as after a restart, and "Rätta" is run on it. Every file of the set
# must then be whole and all of one run, nothing of the save may be left, and the grading must
# be that of the submission file the folder holds. With the set in one folder, with the rows
# file a link into a second folder, and, cut in "Rätta" itself, the grading's save of its file.
#
# usage: power-cut-image.sh <save_probe> <syscall shim> [all | <number of cuts>] [seed]
# Every file call of the save is a cut point unless a number of them is asked for; a sample is
# drawn with the seed printed (or given), so that a failing sample can be run again.
# Needs root and a loop device; ends with 77 (skipped) where there is none.
set -euo pipefail
export LC_ALL=C

probe=${1:?usage: power-cut-image.sh <save_probe> <syscall shim> [all|count] [seed]}
shim=${2:?usage: power-cut-image.sh <save_probe> <syscall shim> [all|count] [seed]}
wanted=${3:-all}
seed=${4:-$(( $(od -An -N2 -tu2 /dev/urandom) ))}

skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "making and mounting a file system image needs root"
for tool in mkfs.ext4 e2fsck losetup mount umount dd; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /dev/loop-control ] || skip "this machine has no loop devices (/dev/loop-control)"

scratch=$(mktemp -d)
mounts=() # mounted here, in order
loops=()  # attached here
# Everything this script mounted or attached, by its own name, then its scratch folder.
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    for ((i = ${#loops[@]} - 1; i >= 0; i--)); do
        losetup -d "${loops[i]}" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
# Stopped from outside (a test's time running out), it cleans up all the same.
trap 'exit 130' INT TERM HUP

# Attaches an image to a free loop device; its name is left in $loop.
attach() {
    if ! loop=$(losetup --find --show "$1" 2>"$scratch/losetup.err"); then
        if [ ${#loops[@]} -eq 0 ]; then
            skip "no loop device could be had: $(cat "$scratch/losetup.err")"
        fi
        echo "no loop device for $1: $(cat "$scratch/losetup.err")" >&2
        exit 1
    fi
    loops+=("$loop")
}
detach() {
    local i
    losetup -d "$1"
    for i in "${!loops[@]}"; do
        [ "${loops[i]}" = "$1" ] && unset 'loops[i]'
    done
    loops=("${loops[@]}")
}
# A long commit interval keeps the journal from writing the save's steps out by itself: only
# what the program syncs reaches the device. noauto_da_alloc turns off ext4's own flush of a
# file renamed over another, which would hide a missing sync of the program's.
Options=commit=60,data=ordered,noauto_da_alloc
mountAt() {
    mkdir -p "$2"
    mount -t ext4 -o "$Options" "$1" "$2"
    mounts+=("$2")
}
unmount() {
    local i
    umount "$1"
    for i in "${!mounts[@]}"; do
        [ "${mounts[i]}" = "$1" ] && unset 'mounts[i]'
    done
    mounts=("${mounts[@]}")
}

# The probe with this environment, without any preload or shim setting of its own; the shim
# and its settings are given as NAME=value words before the folder.
probeEnvironment=()
while IFS= read -r -d '' entry; do
    case $entry in
    LD_PRELOAD=* | QUORBEL_SHIM_* | ASAN_OPTIONS=*) ;;
    *) probeEnvironment+=("$entry") ;;
    esac
done < <(env -0)
asanOptions=${ASAN_OPTIONS:-}
runProbe() {
    local settings=()
    while [[ $1 == *=* ]]; do
        settings+=("$1")
        shift
    done
    if [ ${#settings[@]} -gt 0 ]; then
        # Under the sanitizers the shim comes before their runtime: no harm, it allocates
        # nothing and is not instrumented.
        settings+=("LD_PRELOAD=$shim" "ASAN_OPTIONS=${asanOptions:+$asanOptions:}verify_asan_link_order=0")
    elif [ -n "$asanOptions" ]; then
        settings+=("ASAN_OPTIONS=$asanOptions")
    fi
    env -i "${probeEnvironment[@]}" "${settings[@]}" "$probe" "$@"
}

CorrectRow=1X21X21X21X21
OldRun=(run 300 1)
NewRun=(run 200 2)

# ---- What each set is, saved and graded on the machine's own disk
reference() {
    mkdir -p "$scratch/$1"
    runProbe "$scratch/$1" "${@:2}" >/dev/null
    ls -A "$scratch/$1" >"$scratch/$1.names"
    runProbe "$scratch/$1" grade "$CorrectRow" >"$scratch/$1.graded"
}
reference old "${OldRun[@]}"
reference new "${NewRun[@]}"
mapfile -t setNames <"$scratch/old.names"
cmp -s "$scratch/old.names" "$scratch/new.names" || {
    echo "the two runs do not name the same files" >&2
    exit 1
}
[ ${#setNames[@]} -eq 3 ] || {
    echo "a run saved ${#setNames[@]} files: ${setNames[*]}" >&2
    exit 1
}
rowsName=Quorbel_ratta.txt
gradingName=$(comm -13 "$scratch/old.names" <(ls -A "$scratch/old"))
[ -n "$gradingName" ] || {
    echo "Rätta wrote no file: $(cat "$scratch/old.graded")" >&2
    exit 1
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# ---- The image before the save: the old set, on the device
# layout "plain": the set in arbete; "link": arbete's rows file a link into rader.
makeBase() {
    local image=$scratch/base-$1.img
    truncate -s 32M "$image"
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
    attach "$image"
    local device=$loop
    mountAt "$device" "$scratch/base"
    mkdir "$scratch/base/arbete" "$scratch/base/rader"
    runProbe "$scratch/base/arbete" "${OldRun[@]}" >/dev/null
    if [ "$1" = link ]; then
        mv "$scratch/base/arbete/$rowsName" "$scratch/base/rader/$rowsName"
        ln -s "../rader/$rowsName" "$scratch/base/arbete/$rowsName"
    fi
    unmount "$scratch/base"
    detach "$device"
}

# Which run's bytes the file has: old, new, or what is wrong with it.
runOf() {
    local file=$1 name=$2
    if [ ! -e "$file" ]; then
        echo "missing"
    elif cmp -s "$file" "$scratch/old/$name"; then
        echo old
    elif cmp -s "$file" "$scratch/new/$name"; then
        echo new
    else
        echo "damaged ($(stat -c %s "$file") bytes)"
    fi
}

# Checks a mounted copy: each file whole; with "settled", also the whole set of one run and
# nothing of a save left. Prints the set's run.
checkSet() {
    local root=$1 layout=$2 when=$3 what=$4
    local name runs=() state
    for name in "${setNames[@]}"; do
        state=$(runOf "$root/arbete/$name" "$name")
        case $state in
        old | new) runs+=("$state") ;;
        *) fail "$what, $when: $name is $state" ;;
        esac
    done
    if [ "$layout" = link ]; then
        [ "$(readlink "$root/arbete/$rowsName" 2>/dev/null)" = "../rader/$rowsName" ] ||
            fail "$what, $when: the rows file is no longer the link into rader"
    fi
    local distinct
    distinct=$(printf '%s\n' "${runs[@]}" | sort -u | tr '\n' ' ')
    if [ "$when" = "after Rätta" ]; then
        if [ "${#runs[@]}" -ne "${#setNames[@]}" ] || [ "$(wc -w <<<"$distinct")" -ne 1 ]; then
            fail "$what, $when: the set is not all of one run: $(paste -d= <(printf '%s\n' "${setNames[@]}") <(printf '%s\n' "${runs[@]}") | tr '\n' ' ')"
        fi
        local entry
        while IFS= read -r entry; do
            case " ${setNames[*]} $gradingName " in
            *" $entry "*) continue ;;
            esac
            # The writers' lock file is no part of a save.
            [[ $entry == .Quorbel_l*s ]] && continue
            fail "$what, $when: arbete holds $entry"
        done < <(ls -A "$root/arbete")
        while IFS= read -r entry; do
            [ "$layout" = link ] && [ "$entry" = "$rowsName" ] && continue
            fail "$what, $when: rader holds $entry"
        done < <(ls -A "$root/rader")
    fi
    settledRun=${runs[0]:-none}
}

# What is cut in each layout: a run's save of its set over the old set, or, in "grading", the
# grading's save of its one file beside the old set (saved alone, its rename its commit point).
# Sets baseImage, action and saved (the set the action leaves when it is not cut).
chooseAction() {
    if [ "$1" = grading ]; then
        baseImage=$scratch/base-plain.img
        action=(grade "$CorrectRow")
        saved=old
    else
        baseImage=$scratch/base-$1.img
        action=("${NewRun[@]}")
        saved=new
    fi
}

# ---- One power cut
cutAt() {
    local layout=$1 kill=$2
    local what="$layout, cut at call $kill"
    chooseAction "$layout"
    cp --sparse=always "$baseImage" "$scratch/work.img"
    attach "$scratch/work.img"
    local work=$loop
    mountAt "$work" "$scratch/work"
    local status=0
    runProbe "QUORBEL_SHIM_KILL_AT=$kill" "$scratch/work/arbete" "${action[@]}" \
        >"$scratch/probe.out" 2>&1 || status=$?
    [ "$status" -eq 137 ] || fail "$what: the probe was not killed (status $status): $(cat "$scratch/probe.out")"
    # The instant of the cut. The loop device passes every block the file system hands it to
    # its image file, so a read of the device that goes past the page cache (O_DIRECT) gets
    # exactly what had reached the device when the probe died: the writes the program synced,
    # and what the kernel happened to write back by then. What was still only in memory -
    # dirty pages, the journal's open transaction, the folder's metadata buffers - is not in
    # the copy, as a power cut loses it. A plain read of the device, or one after a sync or a
    # flush of its buffers, would see those and so hide a missing sync. Not modelled: a drive
    # that loses or reorders writes it acknowledged but was never told to flush; the loop device
    # keeps all it got, in order, and the simulated disk's tests cover the rest.
    dd if="$work" of="$scratch/cut.img" bs=1M iflag=direct status=none
    unmount "$scratch/work"
    detach "$work"

    # As after the restart: the journal replayed, the file system checked and repaired.
    local repaired=0
    e2fsck -p "$scratch/cut.img" >"$scratch/fsck.out" 2>&1 || repaired=$?
    if [ "$repaired" -ge 4 ]; then
        fail "$what: e2fsck -p could not repair the copy ($repaired): $(cat "$scratch/fsck.out")"
        return
    fi
    attach "$scratch/cut.img"
    local cut=$loop
    mountAt "$cut" "$scratch/cut"
    local failedBefore=$failures
    # What the cut left, shown with the cut's failures.
    local found
    found=$(cd "$scratch/cut" && find arbete rader -mindepth 1 -printf '%p %s bytes\n' | sort)
    checkSet "$scratch/cut" "$layout" "after the cut" "$what"
    # A grading the cut left is whole; none is there before the first is saved.
    if [ -e "$scratch/cut/arbete/$gradingName" ] &&
        ! cmp -s "$scratch/cut/arbete/$gradingName" "$scratch/old/$gradingName"; then
        fail "$what, after the cut: the grading file is $(runOf "$scratch/cut/arbete/$gradingName" "$gradingName")"
    fi
    local graded
    graded=$(runProbe "$scratch/cut/arbete" grade "$CorrectRow" 2>&1) || fail "$what: Rätta failed"
    checkSet "$scratch/cut" "$layout" "after Rätta" "$what"
    case $settledRun in
    old | new)
        [ "$graded" = "$(cat "$scratch/$settledRun.graded")" ] ||
            fail "$what: Rätta said \"$graded\", for the $settledRun set \"$(cat "$scratch/$settledRun.graded")\""
        cmp -s "$scratch/cut/arbete/$gradingName" "$scratch/$settledRun/$gradingName" ||
            fail "$what: the grading file is not the grading of the $settledRun set's rows"
        ;;
    esac
    echo "$what: $settledRun set after Rätta"
    if [ "$failures" -gt "$failedBefore" ]; then
        echo "  the cut left:"
        echo "    ${found//$'\n'/$'\n    '}"
    fi
    unmount "$scratch/cut"
    detach "$cut"
}

for layout in plain link grading; do
    [ "$layout" = grading ] || makeBase "$layout"
    chooseAction "$layout"
    # The save's file calls, counted on a copy of the image: the shim numbers them.
    cp --sparse=always "$baseImage" "$scratch/work.img"
    attach "$scratch/work.img"
    work=$loop
    mountAt "$work" "$scratch/work"
    runProbe "QUORBEL_SHIM_LOG=$scratch/calls.log" "$scratch/work/arbete" "${action[@]}" >/dev/null
    calls=$(grep -c '^step=' "$scratch/calls.log" || true)
    checkSet "$scratch/work" "$layout" "after Rätta" "$layout, no cut"
    [ "$settledRun" = "$saved" ] || fail "$layout, no cut: the save left the $settledRun set"
    unmount "$scratch/work"
    detach "$work"
    [ "$calls" -gt 0 ] || {
        echo "the shim counted no file call: is $shim the shim?" >&2
        exit 1
    }

    cuts=()
    if [ "$wanted" = all ] || [ "$wanted" -ge "$calls" ]; then
        mapfile -t cuts < <(seq 1 "$calls")
        echo "$layout: the save makes $calls file calls; a cut before each, and one after the last"
    else
        mapfile -t cuts < <(seq 1 "$calls" | shuf -n "$wanted" --random-source=<(yes "$seed") | sort -n)
        echo "$layout: the save makes $calls file calls; $wanted cuts drawn with seed $seed: ${cuts[*]}"
    fi
    cuts+=("$calls:after")
    for kill in "${cuts[@]}"; do
        cutAt "$layout" "$kill"
    done
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "every cut left a whole set of one run, nothing behind, and its own grading"
