#!/usr/bin/env bash
# The Windows program under Wine on a generated tree below a Z:\ path:
# snapshot, list, restore to a folder and in place, verify and compact, each
# compared byte for byte; then repositories cross between the Linux and the
# Windows build in both directions, since both write the same stored format.
# Usage: wine_e2e_test.sh <razirov.exe> <Linux razirov>
set -euo pipefail
windows_exe=$1
linux_exe=$2
. "$(dirname "$0")/../e2e/lib.sh"

# Z: is the root of this machine's file system inside Wine.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# Windows programs end their lines with CR LF.
win() { wine "$windows_exe" "$@" </dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
json_path() { local p; p=$(winpath "$1"); printf '%s' "${p//\\/\\\\}"; }

# A tree with the shapes that matter: nested folders, an empty file, an empty
# folder, a name outside ASCII, a binary file of several chunks.
make_tree() {
  mkdir -p "$1/sub/deeper" "$1/empty folder"
  printf 'one\n' >"$1/a.txt"
  printf 'two\n' >"$1/sub/b.txt"
  : >"$1/sub/deeper/empty.dat"
  printf 'caf\xc3\xa9\n' >"$1/sub/caf$(printf '\xc3\xa9').txt"
  head -c 3000000 /dev/urandom >"$1/sub/deeper/big.bin"
}

# `same_tree a b`: the same files with the same bytes.
same_tree() { diff -r "$1" "$2" >/dev/null; }

work=$scratch/win
mkdir -p "$work/repo"
make_tree "$work/src"
plan=$work/repo/plan.vav.json
printf '{"name":"Wine","watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
  "$(json_path "$work/src")" >"$plan"
wplan=$(winpath "$plan")

win /silent /snapshot "$wplan" first >/dev/null 2>&1 || fail "snapshot under Wine"
listing=$(win /listsnapshots "$wplan" 2>/dev/null) || fail "list under Wine"
first=$(echo "$listing" | sed -n 2p | cut -f1)
[ -n "$first" ] || fail "the snapshot is listed: $listing"

out=$(win /restore "$wplan" "$first" "$(winpath "$work/out")" 2>/dev/null) || fail "restore to a folder"
expect_eq "$out" "Done. Restored 5 file(s), overwrote 0, deleted 0." "restore to a folder"
same_tree "$work/src" "$work/out/Root 1" || fail "restored tree equals the source, byte for byte"

# Edit, then restore in place.
cp -a "$work/src" "$work/expected"
printf 'changed\n' >"$work/src/a.txt"
head -c 1000 /dev/urandom >>"$work/src/sub/deeper/big.bin"
out=$(win /restore "$wplan" "$first" 2>/dev/null) || fail "restore in place"
expect_eq "$out" $'Done. Restored 2 file(s), overwrote 2, deleted 0.\n3 file(s) were already current.' \
  "restore in place"
same_tree "$work/expected" "$work/src" || fail "in-place restore brings the tree back, byte for byte"

out=$(win /verify "$wplan" 2>/dev/null) || fail "verify of a sound repository: $out"
orphan=$work/repo/.razirov/objects/ff/ff$(printf '0%.0s' $(seq 62))
mkdir -p "$(dirname "$orphan")"
printf 'orphan' >"$orphan"
out=$(win /compact "$wplan" 2>/dev/null) || fail "compact"
echo "$out" | grep -q "reclaimed 1 orphan blob(s)" || fail "compact reclaims the orphan: $out"
[ ! -e "$orphan" ] || fail "orphan removed"
out=$(win /verify "$wplan" 2>/dev/null) || fail "verify after compact: $out"

# Linux writes, Windows reads.
linux=$scratch/linux
mkdir -p "$linux/repo"
make_tree "$linux/src"
linux_plan=$linux/repo/plan.vav.json
write_plan "$linux_plan" Linux "$linux/src"
HOME=$(make_home) "$linux_exe" /silent /snapshot "$linux_plan" from-linux >/dev/null 2>&1 ||
  fail "Linux snapshot"
from_linux=$(win /listsnapshots "$(winpath "$linux_plan")" 2>/dev/null | sed -n 2p | cut -f1)
[ -n "$from_linux" ] || fail "Windows lists the Linux repository"
win /restore "$(winpath "$linux_plan")" "$from_linux" "$(winpath "$linux/out")" >/dev/null 2>&1 ||
  fail "Windows restores from the Linux repository"
same_tree "$linux/src" "$linux/out/Root 1" || fail "Linux snapshot restored by Windows, byte for byte"
win /verify "$(winpath "$linux_plan")" >/dev/null 2>&1 || fail "Windows verifies the Linux repository"

# Windows writes, Linux reads.
HOME=$(make_home) "$linux_exe" /verify "$plan" >/dev/null 2>&1 || fail "Linux verifies the Windows repository"
HOME=$(make_home) "$linux_exe" /restore "$plan" "$first" "$work/linux-out" >/dev/null 2>&1 ||
  fail "Linux restores from the Windows repository"
same_tree "$work/expected" "$work/linux-out/Root 1" || fail "Windows snapshot restored by Linux, byte for byte"

finish
