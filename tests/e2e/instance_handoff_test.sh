#!/usr/bin/env bash
# A command line handed to the running instance is never lost: a silent
# snapshot started together with the instance is taken; one sent to an
# instance that does not answer (here: held with SIGSTOP) is withdrawn and
# taken by the sender itself, exactly once; a plain start that gets no
# answer says so and exits with 1.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
export QT_QPA_PLATFORM=offscreen
work=$home/work
mkdir -p "$work/src" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf '{"name":"Demo","planId":"EEEEEEEE-0000-4000-8000-000000000001","watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
  "$work/src" >"$work/repo/demo.vav.json"
cd "$work"
socket=$XDG_RUNTIME_DIR/razirov/instance.sock

snapshots_labelled() {
  "$razirov" /listsnapshots repo/demo.vav.json | grep -c -- "$1" || true
}

# Started together with the instance (autostart and a hook at logon).
"$razirov" /startintray 2>"$scratch/first.err" &
first=$!
trap 'kill -CONT "$first" 2>/dev/null || true; kill "$first" 2>/dev/null || true; rm -rf "$scratch"' EXIT
set +e
"$razirov" /silent /snapshot repo/demo.vav.json at start 2>"$scratch/start.err"
code=$?
set -e
expect_eq "$code" "0" "a silent snapshot sent while the instance starts"
for _ in $(seq 150); do [ "$(snapshots_labelled 'at start')" = 1 ] && break; sleep 0.1; done
expect_eq "$(snapshots_labelled 'at start')" "1" "the snapshot sent during start-up was taken once"
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done

# An instance that does not answer: the sender withdraws and runs it itself.
printf 'alpha 2\n' >"$work/src/a.txt"
opened_before=$(grep -c "Opening plan: Demo" "$scratch/first.err" || true)
kill -STOP "$first"
set +e
timeout 60 "$razirov" /silent /snapshot repo/demo.vav.json held 2>"$scratch/held.err"
code=$?
set -e
expect_eq "$code" "0" "a silent snapshot the instance did not take runs in the sender"
grep -q 'Snapshot finished: held' "$scratch/held.err" || fail "the sender took it: $(cat "$scratch/held.err")"

# A plain start that gets no answer says so.
set +e
out=$(timeout 60 "$razirov" /open repo/demo.vav.json 2>&1)
code=$?
set -e
expect_eq "$code" "1" "a forwarded open that was not taken"
case "$out" in *"did not take this command line"*) ;; *) fail "no-answer message: $out" ;; esac

# Woken up, the instance finds both withdrawn and carries out neither.
kill -CONT "$first"
sleep 2
expect_eq "$(snapshots_labelled 'held')" "1" "the withdrawn snapshot was taken only once"
opened_after=$(grep -c "Opening plan: Demo" "$scratch/first.err" || true)
expect_eq "$opened_after" "$opened_before" "the withdrawn open was not carried out"
kill -0 "$first" 2>/dev/null || fail "the instance ended"

kill -TERM "$first"
wait "$first" || true
finish
