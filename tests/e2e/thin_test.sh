#!/usr/bin/env bash
# /thin removes the snapshots a plan's thinning rule lets go, printing each
# snapshot with what happens to it and why; /dryrun changes nothing; what
# remains verifies and restores byte for byte. Snapshots are taken at fixed
# times, and thinning measures ages from the fixed snapshot clock.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

export TZ=UTC0
use_fresh_home
src=$work/src
mkdir -p "$src/sub" "$work/repo"
plan=$work/repo/plan.vav.json
write_plan "$plan" Thin "$src"

# snap <time> [label]: edits the tree, takes a snapshot at that time, keeps a
# copy of the tree as it was snapshotted.
snap() {
  printf 'at %s\n' "$1" >"$src/a.txt"
  printf '%s\n' "$1" >>"$src/sub/log.txt"
  head -c 3000 /dev/urandom >"$src/sub/$1.bin"
  RAZIROV_SNAPSHOT_TIME_UTC=$1 "$razirov" /silent /snapshot "$plan" "${@:2}" >/dev/null \
    2>"$scratch/snap.err" || fail "the snapshot at $1"
  cp -a "$src" "$scratch/tree-$1"
}
times=(2024-03-01T08:00:00.000Z 2024-03-08T09:00:00.000Z 2024-03-08T09:30:00.000Z
  2024-03-08T10:00:00.000Z 2024-03-09T08:00:00.000Z 2024-03-09T08:30:00.000Z
  2024-03-10T10:00:00.000Z 2024-03-10T11:00:00.000Z 2024-03-10T12:00:00.000Z)
for t in "${times[@]}"; do
  if [ "$t" == 2024-03-09T08:00:00.000Z ]; then snap "$t" release; else snap "$t"; fi
done
id() { tr ':' '-' <<<"$1"; }  # a snapshot's id from its time

# No rule yet: the plan keeps everything and /thin says so.
run /thin "$plan"
expect_eq "$code" 1 "a plan without a rule"
grep -q "has no thinning rule, so it keeps every snapshot" "$scratch/err" || fail "$(cat "$scratch/err")"

# A mistyped rule: a clear message, nothing removed.
write_plan "$plan" Thin "$src" '"thinning":{"keepAllHours":2,"daily":3}'
run /thin "$plan"
expect_eq "$code" 1 "a mistyped rule"
grep -qF "\"thinning\" has an unknown key \"daily\"" "$scratch/err" || fail "$(cat "$scratch/err")"
expect_eq "$("$razirov" /listsnapshots "$plan" | tail -n +2 | wc -l)" 9 "nothing removed by a bad rule"
run /silent /open "$plan"
expect_eq "$code" 0 "a plan with a mistyped rule opens"
grep -qF "The thinning rule of backup definition '$plan' is not used" "$scratch/err" ||
  fail "opening names the mistyped rule: $(cat "$scratch/err")"

run /thin
expect_eq "$code" 2 "no definition"
grep -q "Usage: razirov /thin <definition> \[/dryrun\]" "$scratch/err" || fail "usage: $(cat "$scratch/err")"

# All for two hours, one a day for three days, at 2024-03-10 12:00.
write_plan "$plan" Thin "$src" '"thinning":{"keepAllHours":2,"dailyDays":3}'
export RAZIROV_SNAPSHOT_TIME_UTC=2024-03-10T12:00:00.000Z
expected=$(printf '%s\n' \
  "keep	$(id "${times[8]}")	newest snapshot" \
  "keep	$(id "${times[7]}")	taken in the last 2 hours" \
  "remove	$(id "${times[6]}")	its day 2024-03-10 keeps $(id "${times[8]}")" \
  "keep	$(id "${times[5]}")	newest of its day 2024-03-09" \
  "keep	$(id "${times[4]}")	labelled 'release'" \
  "keep	$(id "${times[3]}")	newest of its day 2024-03-08" \
  "remove	$(id "${times[2]}")	its day 2024-03-08 keeps $(id "${times[3]}")" \
  "remove	$(id "${times[1]}")	its day 2024-03-08 keeps $(id "${times[3]}")" \
  "keep	$(id "${times[0]}")	first snapshot, protected")

state() { (cd "$work/repo" && find . -printf '%p %s\n' | sort); }
before=$(state)
run /thin "$plan" /dryrun
expect_eq "$code" 0 "dry run ($(cat "$scratch/err"))"
expect_eq "$out" "$expected"$'\n'"Dry run, nothing was changed. 3 of 9 snapshot(s) would be removed, 6 kept." \
  "the dry run's listing"
expect_eq "$(state)" "$before" "a dry run changes nothing"

run /thin "$plan" -DryRun /json
expect_eq "$code" 0 "dry run as JSON"
expect_eq "$(json_value "$scratch/out" '[d["command"], d["dryRun"], d["removeCount"], d["keepCount"], d["removedCount"], d["exitCode"]]')" \
  "['thin', True, 3, 6, 0, 0]" "the JSON document's counts"
expect_eq "$(json_value "$scratch/out" '[(s["action"], s["time"]) for s in d["snapshots"]][2]')" \
  "('remove', '2024-03-10T10:00:00.000Z')" "a snapshot in the JSON document"
expect_eq "$(state)" "$before" "a JSON dry run changes nothing"

run /thin "$plan"
expect_eq "$code" 0 "thinning ($(cat "$scratch/err"))"
expect_eq "$out" "$expected"$'\n'"Removed 3 of 9 snapshot(s), 6 kept. Run /compact to reclaim the space only they used." \
  "thinning's listing"
expect_eq "$("$razirov" /listsnapshots "$plan" | tail -n +2 | cut -f1)" \
  "$(grep '^keep' <<<"$expected" | cut -f2)" "what remains"

run /thin "$plan"
expect_eq "$out" "$(grep '^keep' <<<"$expected")"$'\n'"Nothing to remove: all 6 snapshot(s) kept." \
  "thinning again removes nothing"

# What remains is whole: it verifies, and a kept snapshot whose neighbours
# went restores byte for byte; the removed snapshots' own files are reclaimed.
run /verify "$plan"
expect_eq "$code" 0 "verify after thinning: $out"
run /restore "$plan" "$(id "${times[3]}")" "$work/out"
expect_eq "$code" 0 "restore of a kept snapshot ($(cat "$scratch/err"))"
diff -r "$scratch/tree-${times[3]}" "$work/out/Root 1" >/dev/null || fail "the restored tree differs"
run /compact "$plan" /json
expect_eq "$(json_value "$scratch/out" 'd["reclaimedObjects"] >= 3')" True "compact reclaims the removed snapshots' files"
run /restore "$plan" "$(id "${times[5]}")" "$work/out2"
diff -r "$scratch/tree-${times[5]}" "$work/out2/Root 1" >/dev/null || fail "restored after compacting"

# A day later a snapshot of the plan thins it by itself and compacts.
snap 2024-03-11T12:00:00.000Z
grep -qF "Thinning of plan 'Thin' removed 2 snapshot(s); 5 kept." "$scratch/snap.err" ||
  fail "thinning after a snapshot: $(cat "$scratch/snap.err")"
grep -qF "Compact for plan 'Thin' finished" "$scratch/snap.err" || fail "no compact after thinning"
expect_eq "$("$razirov" /listsnapshots "$plan" | tail -n +2 | cut -f1 | tr '\n' ' ')" \
  "2024-03-11T12-00-00.000Z $(id "${times[8]}") $(id "${times[5]}") $(id "${times[4]}") $(id "${times[0]}") " \
  "what remains after the snapshot's thinning"
run /verify "$plan"
expect_eq "$code" 0 "verify after the snapshot's thinning: $out"
finish
