#!/usr/bin/env bash
# A restore onto a disk that fills up stops and says what it restored and
# what it did not: each file is either whole and as the snapshot has it, or
# as it was before; the ones not restored are named.
set -euo pipefail
# The small disk is a size-limited memory file system in a mount namespace
# of the test's own.
. "$(dirname "$0")/mount_namespace.sh" "$@"
if ! in_mount_namespace; then
  echo "SKIP: making a small file system needs root and a mount namespace" >&2
  exit 0
fi
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
src=$work/src
repo=$work/repo
mkdir -p "$src" "$repo" "$work/small"
test_mount -t tmpfs -o size=1m tmpfs "$work/small"
for name in a b c d; do head -c 300000 /dev/urandom >"$src/$name.bin"; done
write_plan "$repo/demo.vav.json" Demo "$src"
plan=$repo/demo.vav.json
snapshot=$("$razirov" /silent /snapshot "$plan" all 2>/dev/null)

# Every file in `folder` is the snapshot's or absent; prints the absent ones.
check_old_or_new() {
  local folder=$1 name
  for name in a b c d; do
    if [ -e "$folder/$name.bin" ]; then
      cmp -s "$folder/$name.bin" "$src/$name.bin" || fail "$folder/$name.bin is neither whole nor absent"
    else
      echo "$folder/$name.bin"
    fi
  done
}

# Into another folder: three files fit, the fourth does not.
run /restore "$plan" "$snapshot" "$work/small/out"
[ "$code" -ne 0 ] || fail "a restore onto a full disk succeeded"
grep -qF "No space left on device" "$scratch/err" || fail "the error names the cause: $(cat "$scratch/err")"
missing=$(check_old_or_new "$work/small/out/Root 1")
[ -n "$missing" ] || fail "every file fitted; the disk is too large for the test"
expect_eq "$(sed -n 's/^Not restored: //p' <<<"$out" | sort)" "$missing" "the files not restored are named"
restored=$((4 - $(grep -c . <<<"$missing")))
grep -qxF "The restore stopped: $restored file(s) were restored, $((4 - restored)) were not." \
  <<<"$out" || fail "the counts: $out"
rm -rf "$work/small/out"

# In place, on a disk with room for one of the two files: each is old or new.
live=$work/live
mkdir -p "$live" "$work/live-repo"
test_mount -t tmpfs -o size=1m tmpfs "$live"
cp "$src/a.bin" "$src/b.bin" "$live/"
live_plan=$work/live-repo/live.vav.json
write_plan "$live_plan" Live "$live"
live_snapshot=$("$razirov" /silent /snapshot "$live_plan" all 2>/dev/null)
for name in a b; do printf 'edited %s\n' "$name" >"$live/$name.bin"; done
head -c 500000 /dev/zero >"$live/filler"
run /restore "$live_plan" "$live_snapshot"
[ "$code" -ne 0 ] || fail "an in-place restore onto a full disk succeeded"
not_restored=$(sed -n 's/^Not restored: //p' <<<"$out")
[ -n "$not_restored" ] || fail "in place: nothing is named as not restored: $out"
for name in a b; do
  file=$live/$name.bin
  if grep -qxF "$file" <<<"$not_restored"; then
    [ "$(head -c 20 "$file")" = "edited $name" ] || fail "in place: $name.bin, not restored, changed"
  else
    cmp -s "$file" "$src/$name.bin" || fail "in place: $name.bin, restored, is not whole"
  fi
done
expect_eq "$(find "$live" -mindepth 1 | sort)" "$(printf '%s\n' "$live/a.bin" "$live/b.bin" "$live/filler")" \
  "in place: no staging file is left behind"

finish
