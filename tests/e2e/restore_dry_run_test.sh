#!/usr/bin/env bash
# /restore ... /dryrun prints what the restore would create, overwrite (only
# content that differs) and delete, with the counts the restore dialogs show,
# and changes nothing: not the tree, not the repository. The restore run
# afterwards does what it announced.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
src=$work/src
mkdir -p "$src/sub" "$work/repo"
printf 'alpha\n' >"$src/a.txt"
printf 'bravo\n' >"$src/b.txt"
printf 'charlie\n' >"$src/sub/c.txt"
printf '{"name":"Demo","watchedRoots":[{"id":"root-01","displayName":"Main","path":"%s"}]}' \
  "$src" >"$work/repo/demo.vav.json"
plan=$work/repo/demo.vav.json
before=$("$razirov" /silent /snapshot "$plan" before 2>/dev/null)

# The session: a changed, b only touched (same content), c deleted, d added.
printf 'ALPHA, changed\n' >"$src/a.txt"
touch -d '2021-06-01 00:00:00' "$src/b.txt"
rm "$src/sub/c.txt"
printf 'delta\n' >"$src/d.txt"
"$razirov" /silent /snapshot "$plan" after >/dev/null 2>&1

state() {  # every file and folder with size, time and mode, and every stored byte
  (cd "$work" && find . -printf '%p %s %T@ %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
}


# Each case: the command's arguments after the plan and snapshot, what it prints.
cases=(
  "/deleteremoved /dryrun"
  $'create\t'"$src/sub/c.txt"$'\noverwrite\t'"$src/a.txt"$'\ndelete\t'"$src/d.txt"$'\nDry run, nothing was changed. 3 file(s) would be restored, 2 existing file(s) replaced (1 overwritten, 1 already current), 1 deleted.'
  "-DryRun"
  $'create\t'"$src/sub/c.txt"$'\noverwrite\t'"$src/a.txt"$'\nDry run, nothing was changed. 3 file(s) would be restored, 2 existing file(s) replaced (1 overwritten, 1 already current), 0 deleted.'
  "$work/out /dryrun"
  $'create\t'"$work/out/Main/a.txt"$'\ncreate\t'"$work/out/Main/b.txt"$'\ncreate\t'"$work/out/Main/sub/c.txt"$'\nDry run, nothing was changed. 3 file(s) would be restored, 0 existing file(s) replaced (0 overwritten, 0 already current), 0 deleted.'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  read -ra flags <<<"${cases[i]}"
  expected_state=$(state)
  run /restore "$plan" "$before" "${flags[@]}"
  expect_eq "$code" 0 "${cases[i]}: exit code ($(cat "$scratch/err"))"
  expect_eq "$out" "${cases[i + 1]}" "${cases[i]}: the listing"
  expect_eq "$(state)" "$expected_state" "${cases[i]}: nothing changed"
done

# Into a folder that already holds one of the files: another folder's files
# are all written, so it is overwritten even with the same content.
mkdir -p "$work/out/Main"
printf 'bravo\n' >"$work/out/Main/b.txt"
run /restore "$plan" "$before" "$work/out" /dryrun
expect_eq "$(grep -c . <<<"$out")" 4 "into a folder: three files and the counts"
grep -qxF $'overwrite\t'"$work/out/Main/b.txt" <<<"$out" || fail "into a folder: $out"
grep -qF "1 existing file(s) replaced (1 overwritten, 0 already current)" <<<"$out" ||
  fail "into a folder: the counts: $out"

# Refused as the restore would be: a destination inside a watched root.
run /restore "$plan" "$before" "$src/inside" /dryrun
expect_eq "$code" 1 "a destination inside a watched root"
[ ! -e "$src/inside" ] || fail "the refused destination was created"

# The restore itself does what the dry run announced.
run /restore "$plan" "$before" /deleteremoved
expect_eq "$code" 0 "the restore ($(cat "$scratch/err"))"
expect_eq "$out" $'Done. Restored 2 file(s), overwrote 1, deleted 1.\n1 file(s) were already current.' \
  "the restore's counts match the dry run's"
run /restore "$plan" "$before" /deleteremoved /dryrun
expect_eq "$out" $'Dry run, nothing was changed. 3 file(s) would be restored, 3 existing file(s) replaced (0 overwritten, 3 already current), 0 deleted.' \
  "after the restore nothing is left to do"
finish
