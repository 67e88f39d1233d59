#!/usr/bin/env bash
# /changes lists the files that differ between two snapshots, or between a
# snapshot and the disk, one "<status><tab><path>" line each: between
# snapshots it agrees with the counts the snapshot list shows; against the
# disk it follows the plan's trust rule.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
mkdir -p "$work/src/sub" "$work/other" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf 'bravo\n' >"$work/src/b.txt"
printf 'charlie\n' >"$work/src/sub/c.txt"
printf 'delta\n' >"$work/src/same-size.txt"
printf 'echo\n' >"$work/src/touched.txt"
write_plan() {  # exclude patterns, trust (true/false)
  printf '{"name":"Demo","excludePatterns":"%s","trustUnchangedFiles":%s,"watchedRoots":[{"id":"root-01","displayName":"Main","path":"%s"}]}' \
    "$1" "$2" "$work/src" >"$work/repo/demo.vav.json"
}
write_plan "" false
plan=$work/repo/demo.vav.json


first=$("$razirov" /silent /snapshot "$plan" first 2>/dev/null)
printf 'alpha, longer now\n' >"$work/src/a.txt"
rm "$work/src/b.txt"
printf 'new\n' >"$work/src/sub/d.txt"
second=$("$razirov" /silent /snapshot "$plan" second 2>/dev/null)

# Between two snapshots: the changes the snapshot list counts for the second.
run /changes "$plan" "$first" "$second"
expect_eq "$code" 0 "between snapshots: exit code"
expect_eq "$out" $'modified\ta.txt\ndeleted\tb.txt\nnew\tsub/d.txt' "between snapshots: the list"
row=$("$razirov" /listsnapshots "$plan" | grep -F "$second")
expect_eq "$(cut -f6-8 <<<"$row")" \
  "$(grep -c '^new' <<<"$out")	$(grep -c '^modified' <<<"$out")	$(grep -c '^deleted' <<<"$out")" \
  "between snapshots: the same counts as the snapshot list"
run /changes "$plan" "$second" "$first"
expect_eq "$out" $'modified\ta.txt\nnew\tb.txt\ndeleted\tsub/d.txt' "the other way round"

# Against the disk, the newest snapshot by default: nothing yet.
run /changes "$plan"
expect_eq "$code:$out" "0:" "nothing changed on disk"

# A file rewritten with the same size and time, one only touched, one new,
# one deleted, one the patterns now leave out.
touch -d '2020-01-01 00:00:00' "$work/src/same-size.txt"
printf 'log\n' >"$work/src/a.log"
third=$("$razirov" /silent /snapshot "$plan" third 2>/dev/null)
printf 'DELTA\n' >"$work/src/same-size.txt"
touch -d '2020-01-01 00:00:00' "$work/src/same-size.txt"
touch -d '2021-06-01 00:00:00' "$work/src/touched.txt"
printf 'fresh\n' >"$work/src/fresh.txt"
rm "$work/src/sub/c.txt"
write_plan "*.log" false

# Not trusted: files of equal size are read, so the touched file is no change
# and the rewritten one is, whatever the times say.
run /changes "$plan"
expect_eq "$code" 0 "against the disk: exit code"
expect_eq "$out" $'untracked\ta.log\nnew\tfresh.txt\nmodified\tsame-size.txt\ndeleted\tsub/c.txt' \
  "not trusted: content decides"
run /changes "$plan" "$second"
expect_eq "$out" $'new\tfresh.txt\nmodified\tsame-size.txt\ndeleted\tsub/c.txt' \
  "a named snapshot against the disk"
write_plan "*.log" true
run /changes "$plan" "$third"
expect_eq "$out" $'untracked\ta.log\nnew\tfresh.txt\ndeleted\tsub/c.txt\nmodified\ttouched.txt' \
  "trusted: size and time decide, as the plan's snapshots do"

# Several roots: each path is led by its root's name.
printf 'x\n' >"$work/other/x.txt"
printf '{"name":"Demo","watchedRoots":[{"id":"root-01","displayName":"Main","path":"%s"},{"id":"root-02","displayName":"Other","path":"%s"}]}' \
  "$work/src" "$work/other" >"$work/repo/demo.vav.json"
run /changes "$plan"
expect_eq "$out" $'new\tMain/fresh.txt\nmodified\tMain/same-size.txt\ndeleted\tMain/sub/c.txt\nnew\tOther/x.txt' \
  "several roots"

# Failures: a root that is gone, an unknown snapshot, a plan without
# snapshots, an unusable command line.
mv "$work/other" "$work/other-gone"
run /changes "$plan"
expect_eq "$code:$out" "1:" "a missing root fails, listing nothing"
grep -q "is not available" "$scratch/err" || fail "the missing root is named: $(cat "$scratch/err")"
mv "$work/other-gone" "$work/other"
run /changes "$plan" no-such-snapshot
expect_eq "$code" 1 "an unknown snapshot"
grep -q "No snapshot matches 'no-such-snapshot'" "$scratch/err" || fail "unknown snapshot message"
mkdir -p "$work/empty-repo"
printf '{"name":"Empty","watchedRoots":[{"id":"root-01","displayName":"Main","path":"%s"}]}' \
  "$work/src" >"$work/empty-repo/empty.vav.json"
run /changes "$work/empty-repo/empty.vav.json"
expect_eq "$code" 1 "a plan without snapshots"
run /changes
expect_eq "$code" 2 "no definition"
grep -q "Usage: razirov /changes" "$scratch/err" || fail "the usage is shown"
run /changes "$plan" "$first" "$second" extra
expect_eq "$code" 2 "too many operands"
finish
