#!/usr/bin/env bash
# The list command runs without a display, prints the catalog and leaves its
# files untouched.
set -euo pipefail
razirov=$1
. "$(dirname "$0")/lib.sh"

home=$(make_home)
out=$(HOME=$home "$razirov" /listplans)
expect_eq "$out" "No Razirov plans are cataloged." "empty catalog"

catalog=$home/Documents/Razirov/Backups
mkdir -p "$catalog"
printf '{"planId":"A","name":"Site","definitionPath":"/w/Site/Site.vav.json","addedTicks":2,"watchedRoots":[{"path":"/x"}]}' >"$catalog/A.json"
printf '{"planId":"B","name":"Notes","definitionPath":"/w/Notes/n.vav.json","addedTicks":1,"watchedRoots":[{"path":"/x"}]}' >"$catalog/B.json"
printf 'not json' >"$catalog/broken.json"
before=$(cd "$catalog" && sha256sum * | sort)

out=$(HOME=$home "$razirov" -LISTPLANS extra words)
expected=$(printf 'PlanName\tDisplayName\tDefinitionPath\nSite\tSite\t/w/Site/Site.vav.json\nNotes\tNotes\t/w/Notes/n.vav.json')
expect_eq "$out" "$expected" "two plans"
after=$(cd "$catalog" && sha256sum * | sort)
expect_eq "$after" "$before" "catalog files untouched"

# An unusable catalog folder: the loader's message and exit code 1.
bad=$(make_home)
mkdir -p "$bad/Documents/Razirov"
printf x >"$bad/Documents/Razirov/Backups"
set +e
out=$(HOME=$bad "$razirov" /listplans)
code=$?
set -e
expect_eq "$code" "1" "exit code with unusable catalog"
expect_prefix "$out" "Failed to load plans: Failed to create directory '" "message with unusable catalog"

"$razirov" --version | grep -q '^razirov ' || fail "--version"
help=$("$razirov" --help)
for verb in /listplans /listsnapshots /diff /restore /verify /compact; do
  grep -qE -- "^  $verb( |$)" <<<"$help" || fail "--help names $verb"
done
finish
