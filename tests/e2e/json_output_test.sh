#!/usr/bin/env bash
# With /json a listing or result command prints one JSON document on standard
# output instead of its text, with the fields the README lists, and the same
# exit code; a snapshot handed to the running instance prints the same
# document. The flag is never part of a label.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

use_fresh_home
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/src/sub" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf 'bravo\n' >"$work/src/sub/b.txt"
plan=$work/repo/demo.vav.json
printf '{"name":"Demo","watchedRoots":[{"id":"root-01","displayName":"Main","path":"%s"}]}' \
  "$work/src" >"$plan"
doc=$scratch/out

# Runs a command with /json; checks that standard output is one document
# whose exit code is the process's, and that it names the command.
run_json() {  # command word, arguments...
  local word=$1
  run "$@"
  json_value "$doc" 'd["exitCode"]' >"$scratch/code" 2>/dev/null ||
    { fail "$*: not one JSON document: $out"; return; }
  expect_eq "$(cat "$scratch/code")" "$code" "$*: the document's exit code"
  expect_eq "$(json_value "$doc" 'd["command"]')" "${word#/}" "$*: the document's command"
}
field() { json_value "$doc" "$1"; }
iso_time='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z$'

# Snapshots: the flag may stand among the label words, and is left out.
run_json /snapshot /silent "$plan" first /json label
expect_eq "$code" 0 "snapshot: exit code"
first=$(field 'd["id"]')
expect_eq "$(field 'd["label"]')" "first label" "snapshot: the flag is not a label word"
expect_eq "$(field '(d["written"], d["files"], d["new"], d["changed"], d["skipped"])')" \
  "(True, 2, 2, 2, [])" "snapshot: written, its counts"
[[ "$(field 'd["time"]')" =~ $iso_time ]] || fail "snapshot: the time: $(field 'd["time"]')"
expect_eq "$("$razirov" /listsnapshots "$plan" | sed -n 2p | cut -f1-2)" "$first	first label" \
  "snapshot: the id is the one listed"
run_json /snapshot /silent "$plan" again --JSON
expect_eq "$(field '(d["id"], d["written"])')" "('$first', False)" "nothing changed: the newest id"
run_json /snapshot /silent "$work/repo/missing.vav.json" -json
expect_eq "$code" 1 "a failing snapshot: exit code"
[ -n "$(field 'd["error"]')" ] || fail "a failing snapshot names its error"
expect_eq "$(field '"id" in d')" "False" "a failing snapshot has no id"

run_json /listplans /json
expect_eq "$(field '[(p["displayName"], p["definitionPath"]) for p in d["plans"]]')" \
  "[('Demo', '$plan')]" "listplans: the plan"

# Changes on disk, listed and restored.
printf 'alpha, changed\n' >"$work/src/a.txt"
rm "$work/src/sub/b.txt"
printf 'new\n' >"$work/src/c.txt"
run_json /changes "$plan" /json
expect_eq "$(field '[(c["status"], c["path"], c["size"]) for c in d["changes"]]')" \
  "[('modified', 'a.txt', 15), ('new', 'c.txt', 4), ('deleted', 'sub/b.txt', 6)]" "changes: the list"
expect_eq "$(field '(d["fromSnapshot"], d["toSnapshot"], d["againstDisk"], d["counts"])')" \
  "('$first', None, True, {'deleted': 1, 'modified': 1, 'new': 1, 'untracked': 0})" "changes: the rest"
second=$("$razirov" /silent /snapshot "$plan" second 2>/dev/null)

run_json /listsnapshots "$plan" /json
expect_eq "$(field '[(s["id"], s["label"], s["new"], s["modified"], s["deleted"]) for s in d["snapshots"]]')" \
  "[('$second', 'second', 1, 1, 1), ('$first', 'first label', 2, 0, 0)]" "listsnapshots: the list"
[[ "$(field 'd["snapshots"][0]["time"]')" =~ $iso_time ]] || fail "listsnapshots: the time"
expect_eq "$(field 'd["warnings"]')" "[]" "listsnapshots: no warnings"

run_json /restore "$plan" "$first" /deleteremoved /dryrun /json
expect_eq "$(field '[(f["action"], f["path"]) for f in d["files"]]')" \
  "[('create', '$work/src/sub/b.txt'), ('overwrite', '$work/src/a.txt'), ('delete', '$work/src/c.txt')]" \
  "restore /dryrun: the files"
expect_eq "$(field '(d["dryRun"], d["snapshotId"], d["restoreCount"], d["overwriteCount"], d["overwritten"], d["alreadyCurrent"], d["deleteCount"])')" \
  "(True, '$first', 2, 1, 1, 0, 1)" "restore /dryrun: the counts"
run_json /restore "$plan" "$first" /deleteremoved /json
expect_eq "$(field '(d["dryRun"], d["restored"], d["overwritten"], d["alreadyCurrent"], d["deleted"], d["deleteFailures"], d["leftInPlace"])')" \
  "(False, 2, 1, 0, 1, 0, [])" "restore: the counts"

run_json /verify "$plan" /json
expect_eq "$(field '(d["exitCode"], d["problems"], d["hashedObjects"] == d["validObjects"] > 0)')" \
  "(0, [], True)" "verify: sound"
run_json /compact "$plan" /json
expect_eq "$(field '(d["exitCode"], d["reclaimedObjects"], d["reclaimedBytes"], d["liveObjects"] > 0)')" \
  "(0, 0, 0, True)" "compact: nothing to reclaim"
object=$(find "$work/repo/.razirov" -path '*objects*' -type f | head -1)
chmod u+w "$object"
printf 'garbage' >"$object"
run_json /verify "$plan" /json
expect_eq "$(field '(d["exitCode"], [(p["kind"], p["item"]) for p in d["problems"]][:1])')" \
  "(1, [('corrupted', '$object')])" "verify: a corrupted object"
[ -n "$(field 'd["error"]')" ] || fail "verify: the failure is named"

run_json /changes /json
expect_eq "$code" 2 "an unusable command line: exit code"
expect_prefix "$(field 'd["error"]')" "Usage: razirov /changes" "an unusable command line: the usage"

# A file name that is not UTF-8 is stored like any other; the change list
# names it as it is on disk, written with U+FFFD in the document.
printf 'odd\n' >"$work/src/$(printf 'caf\xe9.txt')"
run_json /snapshot /silent "$plan" odd name /json
expect_eq "$code" 0 "a name that is not UTF-8 is stored"
odd=$(field 'd["id"]')
rm "$work/src/$(printf 'caf\xe9.txt')"
run_json /changes "$plan" "$odd" /json
expect_eq "$(field '[(c["status"], c["path"]) for c in d["changes"]]')" \
  "[('deleted', 'caf$(printf '\xef\xbf\xbd').txt')]" "a name that is not UTF-8 in the change list"

# Handed to the running instance: the same document, the same exit code.
start_instance "$plan"
printf 'handed over\n' >"$work/src/a.txt"
run_json /snapshot /silent "$plan" handed /json over
expect_eq "$code" 0 "handed over: exit code"
expect_eq "$(field '(d["label"], d["written"], d["modified"])')" "('handed over', True, 1)" \
  "handed over: the document"
handed=$(field 'd["id"]')
expect_eq "$("$razirov" /listsnapshots "$plan" | sed -n 2p | cut -f1)" "$handed" \
  "handed over: listed when the command returns"
run_json /snapshot /silent "$work/repo/missing.vav.json" /json
expect_eq "$code" 1 "handed over, failing: exit code"
[ -n "$(field 'd["error"]')" ] || fail "handed over, failing: the error"
grep -q "Snapshot finished: handed over" "$scratch/instance.err" || fail "the instance took it"
stop_instance
finish
