#!/usr/bin/env bash
# Off-site copies through rclone: to and from loopback WebDAV and SFTP servers
# and a :local: remote; the round trip of a disaster recovery; what a stopped
# server, another plan's location, damage and a missing rclone give.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/rclone_servers.sh"

use_fresh_home
plan=$work/repo/Site.vav.json
mkdir -p "$work/src/sub dir" "$work/repo"
for i in $(seq 1 12); do head -c $((i * 3000)) /dev/urandom >"$work/src/file $i.bin"; done
printf 'hello\n' >"$work/src/sub dir/-dash.txt"
: >"$work/src/empty"
write_plan "$plan" Site "$work/src"
"$razirov" /silent /snapshot "$plan" first >/dev/null 2>&1
printf 'changed\n' >>"$work/src/file 3.bin"
printf 'new\n' >"$work/src/sub dir/new.txt"
"$razirov" /silent /snapshot "$plan" second >/dev/null 2>&1
local_ids=$("$razirov" /listsnapshots "$plan" | tail -n +2 | cut -f1)

ids_at() { "$razirov" /listsnapshots "$1" 2>/dev/null | tail -n +2 | cut -f1; }

# Compares two folders byte for byte (names, contents).
same_tree() { diff -r "$1" "$2" >/dev/null; }

start_server webdav "$scratch/served-webdav"
webdav_pid=$server_pid
webdav_port=$server_port
start_server sftp "$scratch/served-sftp"
sftp_pid=$server_pid

# A folder whose name begins with "-" and holds a space, on every kind of remote.
declare -A locations=(
  [webdav]="webdav site:backups/-Site copy"
  [sftp]="sftp site:backups/-Site copy"
  [local]=":local:$scratch/local remote/-Site copy"
)
for kind in webdav sftp local; do
  location=${locations[$kind]}
  run /copy "$plan" "$location"
  expect_eq "$code" 0 "$kind: copy out ($(tail -2 "$scratch/err"))"
  expect_prefix "$out" "Copied 2 snapshots (" "$kind: copy out reports what it sent"
  expect_eq "$(ids_at "$location")" "$local_ids" "$kind: the location lists the plan's snapshots"
  run /copy "$plan" "$location"
  expect_eq "$out" "$(printf '%s is up to date (2 snapshots).' "${location}")" \
    "$kind: a second copy sends nothing"
  run /verify "$location"
  expect_eq "$code" 0 "$kind: /verify at the location ($out)"
  run /verify "$location" /read
  expect_eq "$code" 0 "$kind: /verify /read at the location ($out)"
done

# Disaster recovery: the repository is lost, the copy rebuilds it and restores.
mv "$work/repo" "$work/repo-lost"
for kind in webdav sftp; do
  location=${locations[$kind]}
  restored=$work/Restored-$kind/Site
  run /copy "$location" "$restored"
  expect_eq "$code" 0 "$kind: copy back ($(tail -2 "$scratch/err"))"
  [ -f "$restored/Site.vav.json" ] || fail "$kind: the plan definition is rebuilt beside its repository"
  expect_eq "$(ids_at "$restored/Site.vav.json")" "$local_ids" "$kind: the rebuilt plan lists every snapshot"
  rm -rf "$scratch/check"
  "$razirov" /restore "$restored/Site.vav.json" "$(head -1 <<<"$local_ids")" "$scratch/check" \
    >/dev/null 2>&1 || fail "$kind: restore from the rebuilt repository"
  same_tree "$scratch/check/Root 1" "$work/src" || fail "$kind: the round trip gives the tree back byte for byte"
  run /verify "$restored/Site.vav.json"
  expect_eq "$code" 0 "$kind: the rebuilt repository verifies"
done
mv "$work/repo-lost" "$work/repo"

# A plan that stores content compressed: its objects travel under the names
# they have, and both ways check them.
packed=$work/packed/Packed.vav.json
mkdir -p "$work/packed-src" "$work/packed"
for i in 1 2 3; do seq 1 20000 >"$work/packed-src/text $i.txt"; echo "$i" >>"$work/packed-src/text $i.txt"; done
write_plan "$packed" Packed "$work/packed-src" '"compressObjects":true'
"$razirov" /silent /snapshot "$packed" >/dev/null 2>&1
[ -n "$(find "$work/packed/.razirov/objects" -name '*.zst')" ] || fail "the compressed plan stores .zst objects"
run /copy "$packed" ":local:$scratch/packed-copy"
expect_eq "$code" 0 "a compressed plan is copied ($(tail -1 "$scratch/err"))"
expect_eq "$(cd "$scratch/packed-copy/.razirov/objects" && find . -type f | sort)" \
  "$(cd "$work/packed/.razirov/objects" && find . -type f | sort)" "objects keep their names"
run /verify ":local:$scratch/packed-copy" /read
expect_eq "$code" 0 "compressed objects verify at the location ($out)"
run /copy ":local:$scratch/packed-copy" "$work/packed-back"
expect_eq "$code" 0 "and come back ($(tail -1 "$scratch/err"))"
"$razirov" /restore "$work/packed-back/Packed.vav.json" "$(ids_at "$packed" | head -1)" "$scratch/packed-check" \
  >/dev/null 2>&1 || fail "the compressed plan restores from its copy"
same_tree "$scratch/packed-check/Root 1" "$work/packed-src" || fail "the compressed round trip gives the tree back"

# Another plan's repository at a location is not mixed with this one.
other=$work/other/Other.vav.json
mkdir -p "$work/other-src" "$work/other"
printf 'x\n' >"$work/other-src/x.txt"
write_plan "$other" Other "$work/other-src"
"$razirov" /silent /snapshot "$other" >/dev/null 2>&1
run /copy "$other" "${locations[local]}"
expect_eq "$code" 1 "another plan's location is refused"
grep -q 'holds the repository of another plan ("Site")' "$scratch/err" || fail "the refusal names the owner"
run /copy "${locations[local]}" "$work/other"
expect_eq "$code" 1 "a copy back into another plan's repository is refused"

# /json
run /json /copy "$plan" ":local:$scratch/json-copy"
expect_eq "$(json_value "$scratch/out" '" ".join(d["copiedSnapshots"])')" "$(sort <<<"$local_ids" | tr '\n' ' ' | sed 's/ $//')" \
  "/json lists the copied snapshots, oldest first"
expect_eq "$(json_value "$scratch/out" 'd["exitCode"]')" 0 "/json exit code"

# A damaged object at the source stays home with the snapshots that need it.
newest=$(head -1 <<<"$local_ids")
oldest=$(tail -1 <<<"$local_ids")
digest=$(sha256sum "$work/src/sub dir/new.txt" | cut -d' ' -f1)
object=$work/repo/.razirov/objects/${digest:0:2}/$digest
cp "$object" "$scratch/object.keep"
printf 'rot\n' >"$object"
run /copy "$plan" ":local:$scratch/damaged"
expect_eq "$code" 1 "a copy that leaves a snapshot behind fails"
grep -q "Not copied: snapshot $newest: its object $digest is damaged at the source" "$scratch/err" ||
  fail "the snapshot left behind is named ($(cat "$scratch/err"))"
expect_eq "$(ids_at ":local:$scratch/damaged")" "$oldest" "the sound snapshot is copied"
cp "$scratch/object.keep" "$object"

# /verify at a location finds a missing and a truncated object.
cp -r "$scratch/local remote/-Site copy" "$scratch/broken"
rm "$scratch/broken/.razirov/objects/${digest:0:2}/$digest"
run /verify ":local:$scratch/broken"
expect_eq "$code" 1 "a missing object fails the check at the location"
grep -q "Missing blob for $newest: sub dir\\\\new.txt" <<<"$out" || fail "the missing file is named ($out)"
cp -r "$scratch/local remote/-Site copy" "$scratch/short"
big=$(find "$scratch/short/.razirov/objects" -type f -size +20k | head -1)
truncate -s 100 "$big"
run /verify ":local:$scratch/short"
expect_eq "$code" 1 "a truncated object fails the check at the location"

# The server stops half-way: a clear error, only whole snapshots listed, and
# the next copy completes.
for i in $(seq 1 200); do echo "$i $RANDOM" >"$work/src/more $i.txt"; done
"$razirov" /silent /snapshot "$plan" third >/dev/null 2>&1
# Ten requests a second: the copy is still sending when the server stops.
RCLONE_TPSLIMIT=10 "$razirov" /copy "$plan" "${locations[webdav]}" >"$scratch/out" 2>"$scratch/err" &
copy_pid=$!
# Stopped once the copy is sending objects.
for ((i = 0; i < 100; i++)); do
  grep -q "Copying objects" "$scratch/err" && break
  sleep 0.05
done
stop_server "$webdav_pid"
set +e
wait "$copy_pid"
code=$?
set -e
expect_eq "$code" 1 "a copy whose server stops fails"
grep -q "Copy to webdav site:backups/-Site copy failed: rclone copy failed" "$scratch/err" ||
  fail "the error says what failed ($(tail -1 "$scratch/err"))"
start_server webdav "$scratch/served-webdav" "$webdav_port"
webdav_pid=$server_pid
expect_eq "$(ids_at "${locations[webdav]}")" "$local_ids" "the location lists only the whole snapshots"
run /copy "$plan" "${locations[webdav]}"
expect_eq "$code" 0 "the next copy completes ($(tail -1 "$scratch/err"))"
expect_eq "$(ids_at "${locations[webdav]}")" "$(ids_at "$plan")" "every snapshot is there after it"
run /verify "${locations[webdav]}"
expect_eq "$code" 0 "and every object is there"

# Without rclone the copy says so.
RAZIROV_RCLONE=$scratch/no-such-program run /copy "$plan" "${locations[local]}"
expect_eq "$code" 1 "a copy without rclone fails"
grep -q "rclone is not installed" "$scratch/err" || fail "and says rclone is missing"

stop_server "$webdav_pid"
stop_server "$sftp_pid"
finish
