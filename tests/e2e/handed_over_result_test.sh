#!/usr/bin/env bash
# A silent command handed to the running instance answers as a run without an
# instance would: the sender waits until the instance has carried it out,
# prints its log lines and exits with its real exit code, so the snapshot is
# listed the moment the command returns. When the instance ends instead of
# finishing the command, the sender carries it out itself.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/src" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf '{"name":"Demo","planId":"FFFFFFFF-0000-4000-8000-000000000001","watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
  "$work/src" >"$work/repo/demo.vav.json"
cd "$work"
snapshots_labelled() {
  "$razirov" /listsnapshots repo/demo.vav.json | cut -f2 | grep -cx -- "$1" || true
}

# Runs a silent command line; sets `code` and leaves its output in out/err.
run_silent() {
  set +e
  timeout 120 "$razirov" /silent "$@" >"$scratch/out" 2>"$scratch/err"
  code=$?
  set -e
}

expect_line() {
  grep -qF -- "$2" "$1" || fail "no line '$2' in $1: $(cat "$1")"
}

start_instance repo/demo.vav.json

# Each case: the command, its exit code, a line the sender prints on standard
# error. Every one is carried out by the instance (its log has the line too).
mv "$work/src" "$work/gone"
while IFS='|' read -r name expected line args; do
  eval "set -- $args"
  run_silent "$@"
  expect_eq "$code" "$expected" "$name: exit code"
  expect_line "$scratch/err" "$line"
  expect_line "$scratch/instance.err" "$line"
  [ -s "$scratch/out" ] && fail "$name: printed on standard output: $(cat "$scratch/out")"
done <<'CASES'
missing definition|1|Failed to open the requested backup plan for snapshot.|/snapshot does-not-exist.vav.json
missing watched root|1|does not exist.|/snapshot repo/demo.vav.json "root gone"
unknown quick snapshot name|1|No cataloged backup plan matches subfolder 'nowhere'.|/quicksnapshot nowhere
snapshot without its path|2|Invalid command line arguments.|/snapshot
CASES
mv "$work/gone" "$work/src"
expect_eq "$(snapshots_labelled 'root gone')" "0" "the failed snapshot wrote nothing"

# A succeeding snapshot is on disk when the command returns.
run_silent /snapshot repo/demo.vav.json before session
expect_eq "$code" "0" "handed-over snapshot: exit code"
expect_line "$scratch/err" "Snapshot finished: before session, 1 file(s), 0 folder(s), 1 stored object(s)."
expect_eq "$(snapshots_labelled 'before session')" "1" "listed the moment the command returns"
newest=$("$razirov" /listsnapshots repo/demo.vav.json | sed -n 2p | cut -f1)
expect_eq "$(cat "$scratch/out")" "$newest" "handed-over snapshot prints its id alone"
grep -q "Snapshot finished: before session" "$scratch/instance.err" ||
  fail "the instance took the snapshot"

# Nothing changed: how long a handed-over snapshot takes, for the log.
started=$(date +%s%N)
run_silent /snapshot repo/demo.vav.json unchanged
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect_eq "$code" "0" "handed-over snapshot without changes: exit code"
expect_line "$scratch/err" "No changes detected since the previous snapshot."
expect_eq "$(cat "$scratch/out")" "$newest" "without changes the newest id is printed"
echo "handed-over snapshot without changes: ${elapsed_ms} ms from start to exit"
kill -0 "$instance" 2>/dev/null || fail "the instance ended"
stop_instance

# Handed over while the instance is exiting: whichever comes first, the
# instance's exit or the command, the snapshot is taken exactly once and the
# sender reports it. The instance is held while both arrive, so that both
# wait for it at once.
for round in 1 2 3; do
  start_instance repo/demo.vav.json
  printf 'alpha %s\n' "$round" >"$work/src/a.txt"
  kill -STOP "$instance"
  kill -TERM "$instance"
  timeout 120 "$razirov" /silent /snapshot repo/demo.vav.json "while exiting $round" \
    >/dev/null 2>"$scratch/exiting.err" &
  sender=$!
  sleep 0.3
  kill -CONT "$instance"
  set +e
  wait "$sender"
  code=$?
  set -e
  expect_eq "$code" "0" "round $round: a snapshot handed over while the instance exits"
  expect_eq "$(snapshots_labelled "while exiting $round")" "1" "round $round: taken once"
  wait "$instance" || true
  instance=""
done
finish
