#!/usr/bin/env bash
# wine-run against a stand-in for wine64 that fails as told: a start that wine could not make is
# tried once more and said so; a program's own failure is not; CR LF reaches CTest as LF.
# Usage: WineRunTest.sh PATH/TO/wine-run
set -uo pipefail
wine_run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
# The stand-in logs each start and answers with the next line of its script: "launch" (wine
# cannot start the program), "fail" (the program fails), or "pass".
cat >"$scratch/bin/wine64" <<'STANDIN'
#!/usr/bin/env bash
if [ "$1" = wineboot ]; then mkdir -p "$WINEPREFIX"; exit 0; fi
echo start >>"$STANDIN_LOG"
answer=$(sed -n "$(wc -l <"$STANDIN_LOG")p" "$STANDIN_SCRIPT")
case $answer in
launch) echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2; exit 1 ;;
fail) printf '[  FAILED  ] Suite.Case\r\n'; exit 1 ;;
pass) printf 'Running main()\r\n[  PASSED  ] 1 test.\r\n'; exit 0 ;;
esac
STANDIN
chmod +x "$scratch/bin/wine64"

failures=0
# check NAME ANSWERS STATUS STARTS RETRY_SAID
check() {
    local name=$1 answers=$2 want_status=$3 want_starts=$4 want_said=$5
    export STANDIN_LOG=$scratch/$name.log STANDIN_SCRIPT=$scratch/$name.script
    tr ' ' '\n' <<<"$answers" >"$STANDIN_SCRIPT"
    : >"$STANDIN_LOG"
    PATH=$scratch/bin:$PATH "$wine_run" "$scratch/prefix" test.exe >"$scratch/$name.out" \
        2>"$scratch/$name.err"
    local status=$? starts
    starts=$(wc -l <"$STANDIN_LOG")
    local said=no
    grep -q 'starting it once more' "$scratch/$name.err" && said=yes
    if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] ||
        [ "$said" != "$want_said" ]; then
        echo "FAILED $name: status $status (want $want_status), starts $starts (want" \
            "$want_starts), retry said $said (want $want_said)"
        failures=$((failures + 1))
    fi
}

check LaunchFailsOnceThenRuns "launch pass" 0 2 yes
check LaunchFailsTwice "launch launch pass" 1 2 yes
check ProgramFailsAndIsNotRetried "fail pass" 1 1 no
check RunsAtOnce "pass" 0 1 no

if [ "$(cat "$scratch/RunsAtOnce.out")" != $'Running main()\n[  PASSED  ] 1 test.' ]; then
    echo "FAILED CarriageReturnsRemoved: $(od -c "$scratch/RunsAtOnce.out" | head -3)"
    failures=$((failures + 1))
fi
if ! grep -q 'failed to map the shared user data' "$scratch/LaunchFailsTwice.err"; then
    echo "FAILED WinesWordsShown"
    failures=$((failures + 1))
fi
[ -e "$scratch/prefix/.quorbel-ready" ] || { echo "FAILED PrefixCreated"; failures=$((failures + 1)); }
exit "$failures"
