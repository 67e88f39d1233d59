#!/usr/bin/env bash
# Restore, verify and compact from the command line, as a coding assistant's
# hook or a person without a display would use them.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
work=$home/work
plan=$work/repo/plan.vav.json
mkdir -p "$work/src/sub" "$work/repo"
printf 'one\n' >"$work/src/a.txt"
printf 'two\n' >"$work/src/sub/b.txt"
write_plan "$plan" Work "$work/src"

"$razirov" /silent /snapshot "$plan" before session 2>/dev/null
base=$("$razirov" /listsnapshots "$plan" | sed -n 2p | cut -f1)

# A session edits, adds and deletes files.
printf 'one changed\n' >"$work/src/a.txt"
printf 'new\n' >"$work/src/added.txt"
rm "$work/src/sub/b.txt"

# Restore into another folder: one folder per root, nothing deleted.
out=$("$razirov" /restore "$plan" "$base" "$work/elsewhere" 2>/dev/null)
expect_eq "$out" "Done. Restored 2 file(s), overwrote 0, deleted 0." "restore elsewhere"
expect_eq "$(cat "$work/elsewhere/Root 1/sub/b.txt")" "two" "restored copy"
expect_eq "$(cat "$work/src/a.txt")" "one changed" "source untouched by a restore elsewhere"

# Restore to the original locations without /deleteremoved: the added file stays.
out=$("$razirov" /restore "$plan" "${base:0:19}" 2>/dev/null)
expect_eq "$out" "Done. Restored 2 file(s), overwrote 1, deleted 0." "restore in place"
expect_eq "$(cat "$work/src/a.txt")" "one" "restored content"
[ -f "$work/src/added.txt" ] || fail "added file kept without /deleteremoved"
listing=$("$razirov" /listsnapshots "$plan")
echo "$listing" | grep -q "	Before restore from before session	" || fail "safety snapshot listed"
echo "$listing" | grep -q "	Restored from before session	" || fail "record snapshot listed"

# With /deleteremoved the file the snapshot lacks is deleted.
out=$("$razirov" /restore "$plan" "$base" /deleteremoved 2>/dev/null)
# The two files are already as the snapshot has them: only the deletion writes.
expect_eq "$out" $'Done. Restored 0 file(s), overwrote 0, deleted 1.\n2 file(s) were already current.' \
  "restore with deletion"
[ ! -e "$work/src/added.txt" ] || fail "added file deleted with /deleteremoved"

# A restore waits while another process holds the repository lock.
flock "$work/repo/.razirov/lock" sleep 2 & holder=$!
sleep 0.3
start=$(date +%s%N)
"$razirov" /restore "$plan" "$base" "$work/elsewhere2" >/dev/null 2>&1 || fail "restore after waiting"
waited=$(( ($(date +%s%N) - start) / 1000000 ))
wait $holder
[ "$waited" -ge 1000 ] || fail "restore did not wait for the lock (${waited} ms)"

# Verify finds a corrupted object.
out=$("$razirov" /verify "$plan" 2>/dev/null) || fail "verify of a sound repository"
object=$(find "$work/repo/.razirov/objects" -type f ! -name '*.tmp' | head -1)
printf 'damage' >>"$object"
set +e
"$razirov" /verify "$plan" >"$scratch/verify" 2>/dev/null
expect_eq "$?" "1" "verify exit code with a corrupted object"
set -e
grep -q "$object" "$scratch/verify" || fail "verify names the corrupted object"

# Compact reclaims an orphan and refuses while a manifest is damaged.
orphan=$work/repo/.razirov/objects/ff/ff$(printf '0%.0s' $(seq 62))
mkdir -p "$(dirname "$orphan")"
printf 'orphan' >"$orphan"
leftover=$work/repo/.razirov/objects/ff/leftover.tmp
printf 'tmp' >"$leftover"
out=$("$razirov" /compact "$plan" 2>/dev/null) || fail "compact"
echo "$out" | grep -q "reclaimed 1 orphan blob(s)" || fail "compact count: $out"
[ ! -e "$orphan" ] || fail "orphan removed"
[ ! -e "$leftover" ] || fail "temporary leftovers of killed runs removed"
manifest=$(ls -d "$work"/repo/.razirov/snapshots/* | head -1)/manifest.json
printf 'garbage' >"$manifest"
set +e
"$razirov" /compact "$plan" >/dev/null 2>"$scratch/compact"
expect_eq "$?" "1" "compact refuses with a damaged manifest"
"$razirov" /restore "$plan" nosuch 2>/dev/null; expect_eq "$?" "1" "unknown snapshot"
"$razirov" /restore "$work/missing.vav.json" x 2>/dev/null; expect_eq "$?" "1" "missing plan"
"$razirov" /restore "$plan" 2>/dev/null; expect_eq "$?" "2" "restore without a snapshot"
"$razirov" /restore "$plan" "$base" "$work/x" /deleteremoved 2>/dev/null
expect_eq "$?" "2" "/deleteremoved with a destination"
"$razirov" /verify 2>/dev/null; expect_eq "$?" "2" "verify without a plan"
set -e
finish
