#!/usr/bin/env bash
# The README's recipe for a coding assistant's hooks, as written there, with
# and without a running desktop instance: the id the snapshot command prints
# is the snapshot it wrote, and rolling back to it brings the tree back as it
# was before the session, whatever the session added, changed or deleted.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
home=$HOME
export QT_QPA_PLATFORM=offscreen

tree_sums() {
  (cd "$1" && find . -type f -exec sha256sum {} + | sort)
}

for mode in alone with-instance; do
  work=$home/$mode
  mkdir -p "$work/src/lib" "$work/repo"
  printf 'int main() { return 0; }\n' >"$work/src/main.c"
  printf 'helper\n' >"$work/src/lib/helper.c"
  printf '{"name":"Site","watchedRoots":[{"id":"root-01","displayName":"Site","path":"%s"}]}' \
    "$work/src" >"$work/repo/site.vav.json"
  PLAN=$work/repo/site.vav.json
  razirov() { "$razirov" "$@"; }
  # An older snapshot, so that picking the wrong one would show.
  razirov /silent /snapshot "$PLAN" "older" >/dev/null 2>&1
  printf 'int main() { return 1; }\n' >"$work/src/main.c"
  if [ "$mode" = with-instance ]; then start_instance; fi
  expected=$(tree_sums "$work/src")

  # before the session
  before=$(razirov /silent /snapshot "$PLAN" "before session")
  newest=$(razirov /listsnapshots "$PLAN" | sed -n 2p)
  expect_eq "$before" "$(cut -f1 <<<"$newest")" "$mode: the printed id is the newest snapshot"
  expect_eq "$(cut -f2 <<<"$newest")" "before session" "$mode: and it is the one just taken"
  again=$(razirov /silent /snapshot "$PLAN" "nothing changed" 2>/dev/null)
  expect_eq "$again" "$before" "$mode: nothing changed prints the newest id"

  # ... the assistant edits files ...
  printf 'broken\n' >"$work/src/main.c"
  rm "$work/src/lib/helper.c"
  printf 'new\n' >"$work/src/lib/added.c"
  after=$(razirov /silent /snapshot "$PLAN" "after session" 2>/dev/null)
  [ -n "$after" ] && [ "$after" != "$before" ] || fail "$mode: the after-session id: '$after'"
  razirov /diff "$PLAN" "$before" main.c >"$scratch/diff" || fail "$mode: diff"
  grep -qx -- '+ broken' "$scratch/diff" || fail "$mode: diff shows the session's change"
  razirov /restore "$PLAN" "$before" /deleteremoved >/dev/null 2>"$scratch/restore.err" ||
    fail "$mode: roll back: $(cat "$scratch/restore.err")"
  expect_eq "$(tree_sums "$work/src")" "$expected" "$mode: the tree is back as before the session"

  if [ -n "$instance" ]; then
    grep -q "Snapshot finished: before session" "$scratch/instance.err" ||
      fail "$mode: the instance took the snapshot"
    stop_instance
  fi
  unset -f razirov
done
finish
