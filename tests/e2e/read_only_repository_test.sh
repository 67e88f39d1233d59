#!/usr/bin/env bash
# A repository this process cannot write - a backup disk mounted read-only,
# another user's archive - is still read: listed, verified, compared and
# restored into another folder. What must write it (a snapshot, a restore in
# place with its safety snapshot, compacting) says that it is read-only and
# changes nothing.
set -euo pipefail
# The read-only disk is a read-only bind mount in a mount namespace of the
# test's own; without the right to make one, the test runs as a user who may
# only read the repository.
. "$(dirname "$0")/mount_namespace.sh" "$@"
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
src=$work/src
repo=$work/repo
mkdir -p "$src/sub" "$repo"
printf 'alpha\n' >"$src/a.txt"
printf 'charlie\n' >"$src/sub/c.txt"
chmod 0750 "$src/sub"
write_plan "$repo/demo.vav.json" Demo "$src"
plan=$repo/demo.vav.json
first=$("$razirov" /silent /snapshot "$plan" first 2>/dev/null)
printf 'ALPHA\n' >"$src/a.txt"
"$razirov" /silent /snapshot "$plan" second >/dev/null 2>&1

# The reader: the same user on a read-only mount, or another user.
as_reader=()
if in_mount_namespace; then
  test_mount --bind "$repo" "$repo"
  mount -o remount,bind,ro "$repo"
  reader_home=$HOME
elif [ "$(id -u)" = 0 ]; then
  chmod -R go+rX "$repo"
  chmod 0755 "$scratch" "$HOME" "$work"
  reader_home=$(mktemp -d "$scratch/reader.XXXXXX")
  chown nobody "$reader_home"
  as_reader=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$reader_home")
else
  echo "SKIP: neither a read-only mount nor another user is available here" >&2
  exit 0
fi
reader_run() {
  set +e
  "${as_reader[@]}" "$razirov" "$@" >"$scratch/out" 2>"$scratch/err"
  code=$?
  set -e
  out=$(cat "$scratch/out")
}
state() { (cd "$work" && find . -printf '%p %s %m %T@\n' | sort); }
before=$(state)

reader_run /listsnapshots "$plan"
expect_eq "$code" 0 "listing ($(cat "$scratch/err"))"
grep -qF "$first" <<<"$out" || fail "the listing names the first snapshot: $out"
reader_run /verify "$plan"
expect_eq "$code" 0 "verify ($(cat "$scratch/err"))"
reader_run /diff "$plan" "$first" a.txt
expect_eq "$code" 0 "a comparison ($(cat "$scratch/err"))"

out_folder=$reader_home/out
reader_run /restore "$plan" "$first" "$out_folder"
expect_eq "$code" 0 "a restore into another folder ($(cat "$scratch/err"))"
expect_eq "$(cat "$out_folder/Root 1/a.txt" 2>&1)" "alpha" "the restored file"
expect_eq "$(cat "$out_folder/Root 1/sub/c.txt" 2>&1)" "charlie" "the restored file below a folder"
expect_eq "$(stat -c %a "$out_folder/Root 1/sub")" 750 "the restored folder's mode"

for command in "/restore $plan $first" "/silent /snapshot $plan" "/compact $plan"; do
  read -ra words <<<"$command"
  reader_run "${words[@]}"
  [ "$code" -ne 0 ] || fail "$command succeeded on a read-only repository"
  grep -qF "The repository '$repo' is read-only for this user" "$scratch/err" "$scratch/out" ||
    fail "$command: the message says why: $(cat "$scratch/err" "$scratch/out")"
done
expect_eq "$(cat "$src/a.txt")" "ALPHA" "the restore in place wrote nothing"
rm -rf "$out_folder"
expect_eq "$(state)" "$before" "nothing of the tree or the repository changed"

finish
