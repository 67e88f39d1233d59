#!/usr/bin/env bash
# Names of any bytes, symbolic links and special files: what a snapshot
# records comes back byte for byte, to a folder and in place.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
work=$home/work
src=$work/src
mkdir -p "$src" "$work/repo" "$work/elsewhere"
plan=$work/repo/names.vav.json
write_plan "$plan" Names "$src"

# name | what it is
names=(
  $'th\xe8se.txt'              # Latin-1
  'a\b.txt'                    # the stored separator inside a name
  $'\xef\x9f\xa8.txt'          # a character of the range the encoding uses
  $'e\xcc\x81te.txt'           # NFD
  $'tab\there'                 # control characters
  $'esc\x1b[31mred'
  $'new\nline'
  $'over\xc0\xaf.txt'          # overlong form
  $'sur\xed\xa0\x80.txt'       # surrogate
  $'tail\xff'
)
for name in "${names[@]}"; do printf '%s\n' "content of $name" >"$src/$name"; done
mkdir "$src/"$'R\xe9sum\xe9s'
printf 'cv\n' >"$src/"$'R\xe9sum\xe9s/cv.txt'
chmod 0750 "$src/"$'R\xe9sum\xe9s/cv.txt'
mkdir "$src/v2"
printf 'v2\n' >"$src/v2/app"
printf 'outside\n' >"$work/elsewhere/target"
ln -s v2 "$src/current"                              # relative, to a folder
ln -s "$work/elsewhere/target" "$src/absolute"       # absolute
ln -s does-not-exist "$src/dangling"                 # dangling
ln -s $'th\xe8se.txt' "$src/"$'link\xe8'             # text and name not UTF-8
mkfifo "$src/pipe"
# A socket in the root: bound by a short-lived listener.
( cd "$src" && exec perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => "sock", Listen => 1) or die' ) 2>/dev/null ||
  true

# What a tree holds: type, mode, size, time (manifests keep whole seconds),
# link text; then every file's bytes.
listing() {
  (
    cd "$1"
    find . -mindepth 1 \( -type p -o -type s \) -prune -o \
      \( -type f -printf 'f %m %s %T@ %p\n' \) -o \( -type l -printf 'l %p -> %l\n' \) -o \
      \( -type d -printf 'd %p\n' \) | sed -E 's/^(f [0-7]+ [0-9]+ [0-9]+)\.[0-9]+ /\1 /' | LC_ALL=C sort
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
  )
}
before=$(listing "$src")

set +e
id=$("$razirov" /silent /snapshot "$plan" names 2>"$scratch/err-snapshot")
code=$?
set -e
expect_eq "$code" "0" "pipes and sockets are skipped, not missed: $(cat "$scratch/err-snapshot")"
grep -q "unsupported name" "$scratch/err-snapshot" && fail "a name was left out: $(cat "$scratch/err-snapshot")"
manifest=$work/repo/.razirov/snapshots/$id/manifest.json
[ -f "$manifest" ] || fail "the printed id names a snapshot"
grep -q '"pipe"\|"sock"' "$manifest" && fail "special files are never recorded"

# A restore to a folder brings every name, link and byte back.
"$razirov" /silent /restore "$plan" "$id" "$work/dest" 2>"$scratch/err-dest" ||
  fail "restore to a folder: $(cat "$scratch/err-dest")"
restored=$(find "$work/dest" -mindepth 1 -maxdepth 1 -type d | head -n 1)
expect_eq "$(listing "$restored")" "$before" "restored to a folder"

# In place, after everything was deleted.
find "$src" -mindepth 1 -maxdepth 1 ! -name pipe ! -name sock -exec rm -rf {} +
"$razirov" /silent /restore "$plan" "$id" 2>"$scratch/err-place" ||
  fail "restore in place: $(cat "$scratch/err-place")"
expect_eq "$(listing "$src")" "$before" "restored in place"

# /deleteremoved deletes a tracked file whose name is not UTF-8, nothing else.
printf 'later\n' >"$src/"$'later\xfe'
"$razirov" /silent /snapshot "$plan" later 2>/dev/null >/dev/null || fail "second snapshot"
"$razirov" /silent /restore "$plan" "$id" /deleteremoved 2>"$scratch/err-delete" ||
  fail "restore with /deleteremoved: $(cat "$scratch/err-delete")"
[ -e "$src/"$'later\xfe' ] && fail "/deleteremoved left the later file"
expect_eq "$(listing "$src")" "$before" "restored with /deleteremoved"

# The diff finds a file by its name on disk.
printf 'changed\n' >"$src/"$'th\xe8se.txt'
"$razirov" /silent /diff "$plan" "$id" $'th\xe8se.txt' >"$scratch/diff" 2>&1 ||
  fail "diff of a Latin-1 name: $(cat "$scratch/diff")"

finish
