#!/usr/bin/env bash
# Silent snapshot commands run to their end without a display and report their
# outcome in the exit code; two at once on one plan both succeed.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
work=$home/work
mkdir -p "$work/src/docs" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf 'beta\n' >"$work/src/docs/b.txt"
write_plan "$work/repo/demo.vav.json" Demo "$work/src"
cd "$work"

set +e
"$razirov" /silent /snapshot repo/demo.vav.json first run 2>"$scratch/err1"
code=$?
set -e
expect_eq "$code" "0" "first snapshot exit code"
grep -q 'Snapshot finished: first run, 2 file(s), 1 folder(s), 2 stored object(s).' "$scratch/err1" ||
  fail "finish line of the first snapshot: $(cat "$scratch/err1")"

"$razirov" /silent /snapshot repo/demo.vav.json 2>"$scratch/err2"
grep -q 'No changes detected since the previous snapshot.' "$scratch/err2" || fail "no-change line"

# The plan is now cataloged: a quick snapshot finds it by its folder name.
printf 'alpha 2\n' >"$work/src/a.txt"
"$razirov" /silent /quicksnapshot " REPO " after edit 2>/dev/null || fail "quick snapshot"
lines=$("$razirov" /listsnapshots "$work/repo/demo.vav.json" | wc -l)
expect_eq "$lines" "3" "header and two snapshots"

# Two silent snapshots of one plan at the same moment both succeed.
printf 'alpha 3\n' >"$work/src/a.txt"
"$razirov" /silent /snapshot repo/demo.vav.json one 2>/dev/null & first=$!
"$razirov" /silent /snapshot repo/demo.vav.json two 2>/dev/null & second=$!
wait $first || fail "concurrent snapshot one"
wait $second || fail "concurrent snapshot two"
lines=$("$razirov" /listsnapshots repo/demo.vav.json | wc -l)
expect_eq "$lines" "4" "exactly one of the concurrent runs wrote a snapshot"

# Failures: unusable command line 2, missing plan 1, missing root 1.
set +e
"$razirov" /silent /snapshot 2>"$scratch/err"; expect_eq "$?" "2" "snapshot without a path"
grep -q 'Invalid command line arguments.' "$scratch/err" || fail "invalid arguments line"
"$razirov" /silent /snapshot "" 2>/dev/null; expect_eq "$?" "2" "snapshot with an empty path"
"$razirov" /silent /snapshot missing.vav.json 2>"$scratch/err"; expect_eq "$?" "1" "missing plan"
grep -q 'The backup definition was not found: ' "$scratch/err" || fail "not found line"
"$razirov" /silent /quicksnapshot nothing 2>"$scratch/err"; expect_eq "$?" "1" "unknown quick name"
grep -q "No cataloged backup plan matches subfolder 'nothing'." "$scratch/err" || fail "no match line"
mv "$work/src" "$work/moved"
"$razirov" /silent /snapshot repo/demo.vav.json 2>"$scratch/err"; expect_eq "$?" "1" "missing root"
grep -q "Watched root '$work/src' does not exist." "$scratch/err" || fail "missing root line"
set -e
mv "$work/moved" "$work/src"

# Diff of the newest snapshot's file against the disk and the previous snapshot.
printf 'alpha 4\n' >"$work/src/a.txt"
newest=$("$razirov" /listsnapshots repo/demo.vav.json | sed -n 2p | cut -f1)
out=$("$razirov" /diff repo/demo.vav.json "$newest" a.txt)
echo "$out" | grep -qx -- '- alpha 3' || fail "diff against disk: removed line"
echo "$out" | grep -qx -- '+ alpha 4' || fail "diff against disk: added line"
out=$("$razirov" /diff repo/demo.vav.json "$newest" docs/b.txt /previous)
echo "$out" | grep -qx -- '  beta' || fail "identical file shows its lines"
set +e
"$razirov" /diff repo/demo.vav.json "$newest" nothing.txt 2>/dev/null; expect_eq "$?" "1" "diff of a missing file"
"$razirov" /diff repo/demo.vav.json 1999 a.txt 2>"$scratch/err"; expect_eq "$?" "1" "unknown snapshot"
grep -q "No snapshot matches '1999'." "$scratch/err" || fail "unknown snapshot line"
"$razirov" /listsnapshots 2>/dev/null; expect_eq "$?" "2" "listsnapshots without a plan"
set -e
finish
