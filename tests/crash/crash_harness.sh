#!/usr/bin/env bash
# Crash harness: runs real razirov processes on a generated tree and kills them
# with SIGKILL at spread points of their work (RAZIROV_CRASH_AT=<n> stops a run
# at its n-th write step), then checks what each kill left:
#   - /verify exits 0 and /listsnapshots warns about nothing;
#   - every snapshot listed before the kill is still listed (unless the
#     command removes it) and restores byte-identically;
#   - every user file is its old or its new version, and files a restore in
#     place changed are held by a snapshot taken before the change;
#   - the next run of the same command completes, leaves the expected result
#     and no staging or temporary file anywhere.
#
# Usage: crash_harness.sh [--short|--full|--points N] [--compressed] <razirov> <razirov_history_edit>
# --short: 20 kill points (CI); --full: over 200 (35 per scenario; a command
# with fewer write steps than that is killed at every one of them).
# --compressed: the plan stores its content compressed (the tree's text
# files then are, its random ones stay as they are).
set -uo pipefail

points_per_scenario=3
files=24
short=0
compressed=0
case "${1:-}" in
  --short) short=1; shift ;;
  --full) points_per_scenario=35; files=40; shift ;;
  --points) points_per_scenario=$2; shift 2 ;;
esac
if [ "${1:-}" = --compressed ]; then compressed=1; shift; fi
razirov=$(realpath "$1")
history_edit=$(realpath "$2")

# A memory file system when there is one: flushes cost nothing there, and a
# kill (unlike a power cut) loses nothing the kernel was told.
if [ -w /dev/shm ]; then base=$(mktemp -d /dev/shm/razirov-crash.XXXXXX); else base=$(mktemp -d); fi
trap 'rm -rf "$base"' EXIT
unset DISPLAY WAYLAND_DISPLAY RAZIROV_CRASH_AT RAZIROV_CRASH_COUNT
export XDG_RUNTIME_DIR=$base/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Every scenario runs in the same folder ($w), so the absolute paths a plan
# holds stay valid when a prepared state is copied back for the next kill.
w=$base/w
plan=$w/repo/plan.vav.json
export HOME=$w/home

kills=0
damaged=0
lost=0
leftovers=0
failures=0

problem() {
  echo "FAIL [$scenario @ $point]: $*" >&2
  failures=$((failures + 1))
}

# --- the generated tree -------------------------------------------------------

# Files of mixed sizes (some larger than one copy chunk), modes and names.
generate_tree() {
  local root=$1 count=$2 i folder size
  mkdir -p "$root"
  for ((i = 0; i < count; i++)); do
    folder=$root/d$((i % 5))/sub$((i % 3))
    mkdir -p "$folder"
    case $((i % 10)) in
      0) size=$((300000 + i * 1000)) ;;
      1 | 2) size=0 ;;
      *) size=$((i * 37 % 4000 + 1)) ;;
    esac
    if [ $((i % 4)) -eq 3 ]; then  # text, which compresses
      yes "line of file $i, $RANDOM" | head -c "$((size * 20))" >"$folder/file $i.dat"
    else
      head -c "$size" /dev/urandom >"$folder/file $i.dat"
    fi
  done
  printf '#!/bin/sh\necho run\n' >"$root/run.sh" && chmod 0755 "$root/run.sh"
  printf 'secret\n' >"$root/key.pem" && chmod 0600 "$root/key.pem"
  printf 'x\n' >"$root/aux.c"
}

# Changes a third of the files, adds some and deletes some.
edit_tree() {
  local root=$1 tag=$2 i=0 file
  while IFS= read -r file; do
    case $((i % 6)) in
      0 | 3) printf 'changed %s %s\n' "$tag" "$i" >>"$file" ;;
      5) rm -f "$file" ;;
    esac
    i=$((i + 1))
  done < <(find "$root" -type f -name '*.dat' | sort)
  mkdir -p "$root/new-$tag"
  for i in 1 2 3; do head -c $((i * 5000)) /dev/urandom >"$root/new-$tag/added $i.bin"; done
}

# make_plan [more JSON members]
make_plan() {
  local members=${1:-}
  if [ "$compressed" = 1 ]; then members=${members:+$members,}'"compressObjects":true'; fi
  mkdir -p "$w/repo" "$HOME/.config"
  printf '{"name":"Crash",%s"watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
    "${members:+$members,}" "$w/src" >"$plan"
}

# The history's snapshots were taken within seconds: one a day keeps the
# newest. Labelled snapshots stay, so the labels go first.
thinning_rule='"thinning":{"dailyDays":7}'
prepare_thinning_history() {
  prepare_history
  local id
  for id in $(listed_ids); do "$history_edit" "$plan" rename "$id" "" >/dev/null; done
  make_plan "$thinning_rule"
}


snapshot() { "$razirov" /silent /snapshot "$plan" "$@" >/dev/null 2>&1; }

listed_ids() { "$razirov" /listsnapshots "$plan" 2>/dev/null | tail -n +2 | cut -f1; }

# The files under a folder, staging names left out.
staging_pattern='\.tmp$|/\.incoming-|/\.removing-|/incoming-|/\.rzv-'
tree_files() {
  (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | grep -Ev "$staging_pattern" | sort)
}

leftover_files() {
  find "$w" \( -name '*.tmp' -o -name '.incoming-*' -o -name '.removing-*' -o -name 'incoming-*' \
    -o -name '.rzv-*' \) -print
}

# Restores snapshot $1 into folder $2 (one sub-folder per root).
restore_to() {
  rm -rf "$2"
  "$razirov" /restore "$plan" "$1" "$2" >/dev/null 2>"$base/restore.err"
}

# --- scenarios -------------------------------------------------------------------
# Each prepares $w, and sets `command` (the run to kill) and `kind`.

prepare_first() {
  generate_tree "$w/src" "$files"
  make_plan
  kind=snapshot
  command=("$razirov" /silent /snapshot "$plan" first)
}

prepare_incremental() {
  prepare_first
  snapshot one
  edit_tree "$w/src" a
  command=("$razirov" /silent /snapshot "$plan" incremental)
}

# Four snapshots, then edits nobody snapshotted: the restore must keep them in
# its safety snapshot.
prepare_history() {
  if [ -d "$base/history" ]; then  # made once, shared by the scenarios that need it
    rm -rf "$w" && cp -a "$base/history" "$w"
    return
  fi
  prepare_first
  snapshot one
  edit_tree "$w/src" a
  snapshot two
  edit_tree "$w/src" b
  snapshot three
  edit_tree "$w/src" c
  snapshot four
  edit_tree "$w/src" d
  cp -a "$w" "$base/history"
}

prepare_restore_in_place() {
  prepare_history
  target=$(listed_ids | tail -1)
  kind=restore-in-place
  command=("$razirov" /restore "$plan" "$target" /deleteremoved)
}

prepare_restore_to_folder() {
  prepare_history
  target=$(listed_ids | tail -1)
  # The destination holds another snapshot already: each file is overwritten.
  restore_to "$(listed_ids | head -1)" "$w/dest"
  printf 'mine\n' >"$w/dest/Root 1/not in any snapshot.txt"
  kind=restore-to-folder
  command=("$razirov" /restore "$plan" "$target" "$w/dest")
}

prepare_compact() {
  prepare_history
  # Removing the middle snapshots leaves their objects orphaned.
  local ids
  mapfile -t ids < <(listed_ids)
  "$history_edit" "$plan" remove "${ids[1]}" "${ids[2]}" >/dev/null
  kind=compact
  command=("$razirov" /compact "$plan")
}

prepare_remove() {
  prepare_history
  local ids
  mapfile -t ids < <(listed_ids)
  removing=("${ids[1]}" "${ids[2]}")
  kind=remove
  command=("$history_edit" "$plan" remove "${removing[@]}")
}

prepare_squash() {
  prepare_history
  local ids
  mapfile -t ids < <(listed_ids)
  removing=("${ids[2]}" "${ids[1]}")  # oldest first
  kind=squash
  command=("$history_edit" "$plan" squash "${ids[0]}" "${removing[@]}")
}

prepare_combine() {
  prepare_history
  local ids
  mapfile -t ids < <(listed_ids)
  removing=("${ids[0]}" "${ids[1]}" "${ids[2]}")  # newest first
  kind=combine
  command=("$history_edit" "$plan" combine "${removing[@]}")
}

# Thinning removes the middle snapshots of the history.
prepare_thin() {
  prepare_thinning_history
  mapfile -t removing < <("$razirov" /thin "$plan" /dryrun 2>/dev/null | grep '^remove' | cut -f2)
  kind=thin
  command=("$razirov" /thin "$plan")
}

# A snapshot of a plan with a rule thins it afterwards, and compacts: every
# snapshot but the first may go once the new one is the newest.
prepare_snapshot_thinning() {
  prepare_thinning_history
  mapfile -t removing < <(listed_ids | head -n -1)
  kind=snapshot
  command=("$razirov" /silent /snapshot "$plan")
}

# A copy of the history to an rclone location (a :local: remote), killed at
# its steps: between its phases and after each file rclone reports landed.
prepare_copy_out() {
  prepare_history
  kind=copy
  copy_destination=":local:$w/offsite"
  command=("$razirov" /copy "$plan" "$copy_destination")
}

# The disaster recovery: the location copied back into an empty folder.
prepare_copy_back() {
  prepare_history
  "$razirov" /copy "$plan" ":local:$w/offsite" >/dev/null 2>&1
  kind=copy
  copy_destination=$w/recovered/Crash.vav.json
  command=("$razirov" /copy ":local:$w/offsite" "$w/recovered")
}

# --- checks ------------------------------------------------------------------------

# What a copy's destination lists: only whole snapshots, each one of the plan's.
copy_destination_sound() {
  # Nothing written yet: no snapshot can be listed.
  case $copy_destination in
    :local:*) [ -d "${copy_destination#:local:}/.razirov/snapshots" ] || return 0 ;;
    *) [ -f "$copy_destination" ] || return 0 ;;
  esac
  if ! "$razirov" /verify "$copy_destination" >"$base/verify.out" 2>&1; then
    problem "the copy's destination fails /verify: $(tail -3 "$base/verify.out")"
    damaged=$((damaged + 1))
    return 1
  fi
  local id
  for id in $("$razirov" /listsnapshots "$copy_destination" 2>/dev/null | tail -n +2 | cut -f1); do
    [[ " ${before_ids[*]} " == *" $id "* ]] || problem "the destination lists a snapshot the plan lacks: $id"
  done
}

# Compares two folders' files (staging names left out) and contents.
same_tree() {
  [ "$(tree_files "$1")" == "$(tree_files "$2")" ] || return 1
  local file
  while IFS= read -r file; do
    cmp -s "$1/$file" "$2/$file" || return 1
  done < <(tree_files "$1")
}

# Every file under $1 (now) is the version in $2 (before) or $3 (after),
# absent ones included.
each_file_old_or_new() {
  local now=$1 old=$2 new=$3 file ok=0
  while IFS= read -r file; do
    if [ -f "$now/$file" ]; then
      { [ -f "$old/$file" ] && cmp -s "$now/$file" "$old/$file"; } ||
        { [ -f "$new/$file" ] && cmp -s "$now/$file" "$new/$file"; } ||
        { echo "  partial or foreign: $file" >&2; ok=1; }
    elif [ -f "$old/$file" ] && [ -f "$new/$file" ]; then
      echo "  missing: $file" >&2
      ok=1
    fi
  done < <({ tree_files "$now"; tree_files "$old"; tree_files "$new"; } | sort -u)
  return $ok
}

repository_sound() {
  if ! "$razirov" /verify "$plan" >"$base/verify.out" 2>&1; then
    problem "/verify fails after the kill: $(tail -3 "$base/verify.out")"
    return 1
  fi
  if ! "$razirov" /listsnapshots "$plan" >"$base/list.out" 2>"$base/list.err" ||
    [ -s "$base/list.err" ]; then
    problem "/listsnapshots warns: $(head -3 "$base/list.err")"
    return 1
  fi
}

# Every snapshot of before the kill is listed and restores as it did.
snapshots_kept() {
  local id now
  now=$(listed_ids)
  for id in "${before_ids[@]}"; do
    if ! grep -qx "$id" <<<"$now"; then
      [[ " ${removing[*]:-} " == *" $id "* ]] && continue
      problem "snapshot $id vanished"
      lost=$((lost + 1))
      continue
    fi
    if ! restore_to "$id" "$base/check" || ! same_tree "$base/check" "$base/refs/$id"; then
      problem "snapshot $id no longer restores as before ($(head -1 "$base/restore.err"))"
      damaged=$((damaged + 1))
    fi
  done
}

# A snapshot taken after the kill's start that holds `old` (the safety snapshot).
safety_snapshot_holds() {
  local id
  for id in $(listed_ids); do
    [[ " ${before_ids[*]} " == *" $id "* ]] && continue
    restore_to "$id" "$base/check" && same_tree "$base/check/Root 1" "$1" && return 0
  done
  return 1
}

user_files_sound() {
  case $kind in
    restore-in-place)
      if ! each_file_old_or_new "$w/src" "$base/before/src" "$base/refs/$target/Root 1"; then
        problem "a user file is neither its old nor its new version"
        lost=$((lost + 1))
      fi
      if ! same_tree "$w/src" "$base/before/src" && ! safety_snapshot_holds "$base/before/src"; then
        problem "files changed with no safety snapshot holding their old versions"
        lost=$((lost + 1))
      fi
      ;;
    restore-to-folder)
      if ! each_file_old_or_new "$w/dest" "$base/before/dest" "$base/refs/$target"; then
        problem "a destination file is neither its old nor its new version"
        lost=$((lost + 1))
      fi
      ;;
    *)
      if ! same_tree "$w/src" "$base/before/src"; then
        problem "the source changed"
        lost=$((lost + 1))
      fi
      ;;
  esac
}

# What the same command gives when run again. For history edits the user
# edits what is still there: a killed combine whose new snapshot exists only
# needs its sources removed.
rerun() {
  case $kind in
    remove | squash | combine)
      local id still=() now
      now=$(listed_ids)
      for id in "${removing[@]}"; do grep -qx "$id" <<<"$now" && still+=("$id"); done
      if [ ${#still[@]} -eq 0 ]; then  # the next edit is of another kind
        "$history_edit" "$plan" rename "$(head -1 <<<"$now")" renamed >/dev/null 2>"$base/rerun.err"
        return
      fi
      local union
      union=$(comm -23 <(sort <<<"$now") <(printf '%s\n' "${before_ids[@]}" | sort))
      if [ "$kind" == combine ] && [ -n "$union" ]; then
        "$history_edit" "$plan" remove "${still[@]}" >/dev/null 2>"$base/rerun.err"
      elif [ "$kind" == squash ]; then
        "$history_edit" "$plan" squash "$(head -1 <<<"$now")" "${still[@]}" >/dev/null 2>"$base/rerun.err"
      else
        "$history_edit" "$plan" "$kind" "${still[@]}" >/dev/null 2>"$base/rerun.err"
      fi
      ;;
    *) "${command[@]}" >/dev/null 2>"$base/rerun.err" ;;
  esac
}

result_complete() {
  local newest
  case $kind in
    snapshot)
      newest=$(listed_ids | head -1)
      restore_to "$newest" "$base/check" && same_tree "$base/check/Root 1" "$w/src"
      ;;
    restore-in-place)
      # Every file of the snapshot is back. Files it lacks are deleted only
      # when the newest snapshot tracked them, and which one that is depends
      # on where the kill fell: the others must be exactly as they were.
      local file
      while IFS= read -r file; do
        cmp -s "$w/src/$file" "$base/refs/$target/Root 1/$file" || { echo "  not restored: $file" >&2; return 1; }
      done < <(tree_files "$base/refs/$target/Root 1")
      while IFS= read -r file; do
        [ -f "$base/refs/$target/Root 1/$file" ] && continue
        cmp -s "$w/src/$file" "$base/before/src/$file" || { echo "  changed: $file" >&2; return 1; }
      done < <(tree_files "$w/src")
      ;;
    restore-to-folder)
      # Every file of the snapshot is there; files it lacks stay as they were.
      each_file_old_or_new "$w/dest" "$base/before/dest" "$base/refs/$target" || return 1
      local file
      while IFS= read -r file; do
        cmp -s "$w/dest/$file" "$base/refs/$target/$file" || return 1
      done < <(tree_files "$base/refs/$target")
      ;;
    compact) [ -z "$(find "$w/repo/.razirov/objects" -type f -name '*.tmp')" ] ;;
    copy)
      [ "$("$razirov" /listsnapshots "$copy_destination" 2>/dev/null | tail -n +2 | cut -f1)" == "$(listed_ids)" ] &&
        copy_destination_sound
      ;;
    remove | squash | thin)
      local id
      for id in "${removing[@]}"; do ! listed_ids | grep -qx "$id" || return 1; done
      ;;
    combine)
      local id
      for id in "${removing[@]}"; do ! listed_ids | grep -qx "$id" || return 1; done
      # The combined snapshot holds the newest source's tree plus older files.
      newest=$(listed_ids | head -1)
      restore_to "$newest" "$base/check" &&
        [ -z "$(comm -23 <(tree_files "$base/refs/${removing[0]}") <(tree_files "$base/check"))" ]
      ;;
  esac
}

# --- the run -----------------------------------------------------------------------

run_scenario() {
  scenario=$1
  point=prepare
  removing=()
  target=
  copy_destination=
  rm -rf "$w" "$base/before" "$base/template"
  mkdir -p "$w"
  "prepare_$scenario"
  mapfile -t before_ids < <(listed_ids)
  local id
  mkdir -p "$base/refs" "$base/before"
  for id in "${before_ids[@]}"; do
    [ -d "$base/refs/$id" ] || restore_to "$id" "$base/refs/$id"
  done
  cp -a "$w/src" "$base/before/src"
  [ -d "$w/dest" ] && cp -a "$w/dest" "$base/before/dest"
  cp -a "$w" "$base/template"

  # One counted run tells how many write steps the command takes.
  RAZIROV_CRASH_COUNT=$base/count "${command[@]}" >/dev/null 2>&1
  local steps
  steps=$(tr -d ' \n' <"$base/count" 2>/dev/null)
  steps=${steps:-1}
  local n=$points_per_scenario i
  # The short mode gives the cheap, few-step edits two points each (20 in all).
  [ $short -eq 1 ] && [ "$steps" -lt 100 ] && n=2
  [ "$n" -gt "$steps" ] && n=$steps
  echo "$scenario: $steps write steps, $n kill points"

  for ((i = 0; i < n; i++)); do
    # Spread over the whole run, with a little jitter so that repeated runs
    # try different steps.
    point=$(((steps * i + steps / 2) / n + 1))
    point=$((point + RANDOM % (steps / n / 2 + 1)))
    [ "$point" -gt "$steps" ] && point=$steps
    rm -rf "$w"
    cp -a "$base/template" "$w"
    # In the background, so that the shell does not report each kill.
    { RAZIROV_CRASH_AT=$point "${command[@]}" >/dev/null 2>&1 & wait $!; } 2>/dev/null
    local status=$?
    kills=$((kills + 1))
    [ $status -ne 137 ] && echo "  step $point: finished before the kill (exit $status)"
    repository_sound
    snapshots_kept
    user_files_sound
    [ "$kind" == copy ] && copy_destination_sound
    if ! rerun; then
      problem "the next run failed: $(head -3 "$base/rerun.err" 2>/dev/null)"
      continue
    fi
    repository_sound
    result_complete || problem "the next run did not complete the work: $(listed_ids | tr '\n' ' ')"
    if [ "$compressed" = 1 ] && [ -z "$(find "$w/repo" -name '*.zst' -print -quit)" ]; then
      problem "no object was stored compressed"
    fi
    local left
    left=$(leftover_files)
    if [ -n "$left" ]; then
      problem "leftovers after the next run: $(head -3 <<<"$left" | tr '\n' ' ')"
      leftovers=$((leftovers + 1))
    fi
  done
}

for scenario in ${RAZIROV_CRASH_SCENARIOS:-first incremental restore_in_place restore_to_folder compact remove squash combine thin snapshot_thinning copy_out copy_back}; do
  run_scenario "$scenario"
done

echo "kill points: $kills, damaged snapshots: $damaged, lost user files or snapshots: $lost," \
  "runs with leftovers: $leftovers, failed checks: $failures"
[ "$failures" -eq 0 ]
