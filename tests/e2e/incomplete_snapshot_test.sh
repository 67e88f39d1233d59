#!/usr/bin/env bash
# A file that is written all the time is stored in every snapshot, never
# recorded as deleted; a run that could not store an item says so in a warning
# and exits with 3, also when nothing else changed.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
work=$home/work
mkdir -p "$work/src" "$work/repo"
head -c 8000000 /dev/urandom >"$work/src/busy.log"
printf 'calm\n' >"$work/src/calm.txt"
write_plan "$work/repo/busy.vav.json" Busy "$work/src"
manifests=$work/repo/.razirov/snapshots

"$razirov" /silent /snapshot "$work/repo/busy.vav.json" s1 2>/dev/null || fail "first snapshot"

# A writer appends to the file without pause while the next two snapshots run.
(while :; do head -c 4096 /dev/zero >>"$work/src/busy.log"; done) &
writer=$!
for label in s2 s3; do
  set +e
  "$razirov" /silent /snapshot "$work/repo/busy.vav.json" "$label" 2>"$scratch/err-$label"
  code=$?
  set -e
  # Whether a try happened to fall between two writes is up to the writer; the
  # exit code must match what the run says about the file.
  if grep -q "Changed while being read: $work/src/busy.log" "$scratch/err-$label"; then
    expect_eq "$code" "3" "$label: exit code of a run that stored a file while it changed"
  else
    expect_eq "$code" "0" "$label: exit code of a run that read the file between writes"
  fi
done
kill "$writer"
wait "$writer" 2>/dev/null || true

count=0
for manifest in "$manifests"/*/manifest.json; do
  count=$((count + 1))
  grep -q '"relativePath": "busy.log"' "$manifest" || fail "busy.log missing from $manifest"
  grep -q '"deleted": 0' "$manifest" || fail "a file recorded as deleted in $manifest"
done
expect_eq "$count" "3" "every run wrote a snapshot"

# An item that cannot be stored: exit 3 with a warning, in a run that writes a
# snapshot and in one that finds nothing else changed. An unreadable file is
# one only for a user other than root: the runs drop to "nobody" when needed.
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$scratch" "$home"
  chown -R 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env XDG_RUNTIME_DIR="$work/runtime")
  mkdir -m 700 "$work/runtime" && chown 65534:65534 "$work/runtime"
fi
printf 'secret\n' >"$work/src/locked.txt"
chmod 000 "$work/src/locked.txt"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$work/src/locked.txt"
printf 'calm 2\n' >"$work/src/calm.txt"
for run in changed unchanged; do
  set +e
  "${as_user[@]}" "$razirov" /silent /snapshot "$work/repo/busy.vav.json" 2>"$scratch/err-$run"
  code=$?
  set -e
  expect_eq "$code" "3" "$run run with an item that could not be stored"
  grep -q "$work/src/locked.txt" "$scratch/err-$run" ||
    fail "$run run names the item: $(cat "$scratch/err-$run")"
done
grep -q "No changes detected since the previous snapshot. Could not read 1 item(s)" "$scratch/err-unchanged" ||
  fail "no-change line with the warning: $(cat "$scratch/err-unchanged")"

# The size cap is the plan's own rule: a capped file alone keeps exit 0.
rm -f "$work/src/locked.txt"
write_plan "$work/repo/busy.vav.json" Busy "$work/src" '"skipLargeFilesEnabled":true,"skipLargeFilesThresholdBytes":100'
"${as_user[@]}" "$razirov" /silent /snapshot "$work/repo/busy.vav.json" 2>"$scratch/err-cap" ||
  fail "size cap alone exits 0: $(cat "$scratch/err-cap")"

finish
