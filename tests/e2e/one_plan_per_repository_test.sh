#!/usr/bin/env bash
# A repository folder holds the history of one plan. A second plan saved into
# it is refused by every command, with a message naming the owner, and
# nothing of either plan changes; a snapshot another plan took is never
# restored over this plan's files. A definition written without an id gets
# one the first time it is used, so its snapshots keep naming it.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
mkdir -p "$work/a" "$work/b" "$work/Backups"
printf 'A keeps this\n' >"$work/a/same.txt"
printf 'B writes this\n' >"$work/b/same.txt"
plan_a=$work/Backups/PlanA.vav.json
plan_b=$work/Backups/PlanB.vav.json
write_plan "$plan_a" PlanA "$work/a"
write_plan "$plan_b" PlanB "$work/b"

run /silent /snapshot "$plan_a" first
expect_eq "$code" 0 "plan A's snapshot ($(cat "$scratch/err"))"
a_first=$out
id_a=$(sed -n 's/.*"planId": *"\([^"]*\)".*/\1/p' "$plan_a")
expect_eq "${#id_a}" 36 "plan A's definition holds the id it was first used with"
grep -qF "\"planId\": \"$id_a\"" "$work/Backups/.razirov/snapshots/$a_first/manifest.json" ||
  fail "plan A's snapshot names its plan"

state() { (cd "$work" && find . -printf '%p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(state)
for command in "/silent /snapshot" /listsnapshots /verify /compact; do
  read -ra words <<<"$command"
  run "${words[@]}" "$plan_b"
  [ "$code" -ne 0 ] || fail "$command of plan B in plan A's folder succeeded"
  grep -qF "holds the snapshots of another plan, 'PlanA'" "$scratch/err" "$scratch/out" ||
    fail "$command: the refusal names the owner: $(cat "$scratch/err")"
done
expect_eq "$(state)" "$before" "the refused commands changed nothing"

# Plan B in a folder of its own; one of its snapshots copied into A's
# snapshots folder is refused by A's restore, and A's file stays as it is.
mkdir -p "$work/BackupsB"
mv "$plan_b" "$work/BackupsB/"
plan_b=$work/BackupsB/PlanB.vav.json
run /silent /snapshot "$plan_b" b-first
expect_eq "$code" 0 "plan B's snapshot in its own folder ($(cat "$scratch/err"))"
b_first=$out
cp -r "$work/BackupsB/.razirov/snapshots/$b_first" "$work/Backups/.razirov/snapshots/"
run /restore "$plan_a" "$b_first" /deleteremoved
[ "$code" -ne 0 ] || fail "restoring another plan's snapshot succeeded"
grep -qF "was taken by another plan" "$scratch/err" ||
  fail "the refusal says whose snapshot it is: $(cat "$scratch/err")"
expect_eq "$(cat "$work/a/same.txt")" "A keeps this" "plan A's file is untouched"
rm -rf "${work:?}/Backups/.razirov/snapshots/$b_first"

# Plan A's own history still restores.
printf 'edited\n' >"$work/a/same.txt"
run /restore "$plan_a" "$a_first"
expect_eq "$code" 0 "plan A restores its own snapshot ($(cat "$scratch/err"))"
expect_eq "$(cat "$work/a/same.txt")" "A keeps this" "plan A's file restored"

finish
