#!/usr/bin/env bash
# Side-by-side benchmark of Razirov against the tools a user would pick instead
# (restic, borg and git), all run on the same generated trees on this machine.
#
# For each tree (source-like and media-like) and each run it
#   1. writes the deterministic tree with bench_make_tree; before every step
#      the tree (for a restore, the tool's repository) is read once, so every
#      step starts with a warm page cache;
#   2. measures the limits for reference: reading every file (cat), hashing
#      every file (openssl sha256, two workers) and copying the tree (cp -a);
#   3. takes every tool through the same steps on a fresh local repository:
#      first backup, second backup with no change (peers in their default mode
#      and forced to re-read every file), backup after a 1 % edit burst, full
#      restore into an empty folder; and records each repository's size.
# It prints one table per tree with the median of the runs for every figure.
#
# usage: bench/compare.sh [--quick] [--runs N] [--trees source,media]
#                         [--media-files N] [--build FOLDER] [--work FOLDER] [--keep]
#   --quick          small trees (3,000 files / 30 MB and 12 media files) and 1 run
#   --runs N         runs per figure (default 3)
#   --trees LIST     which trees, comma-separated (default source,media)
#   --media-files N  files in the media tree (default: the generator's 200)
#   --build FOLDER   the release build holding razirov and bench/bench_make_tree
#                    (default: build/ at the top of the checkout)
#   --work FOLDER    where the temporary folder goes (default /tmp)
#   --keep           keep the temporary folder (trees, repositories, logs)
#
# Needs the peers: bench/install-peers. Nothing outside the temporary folder is
# touched: every tool runs with its own HOME there.
set -euo pipefail

# "compress" is Razirov with a plan that stores its content compressed, "trust"
# one that trusts unchanged files (each with its own repository).
readonly TOOLS=(razirov compress trust restic borg git)
readonly PEERS=(restic borg git)
readonly LIMITS=(cat sha256 cp stat)

# ------------------------------------------------------------ settings

checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$checkout/build
runs=3
trees=source,media
quick=0
media_files=""
work_parent=/tmp
keep=0

usage() {
  sed -n '/^# usage:/,/^# *--keep/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

parse_arguments() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --quick) quick=1 ;;
      --runs) runs=${2:?}; shift ;;
      --trees) trees=${2:?}; shift ;;
      --media-files) media_files=${2:?}; shift ;;
      --build) build=$(cd "${2:?}" && pwd); shift ;;
      --work) work_parent=${2:?}; shift ;;
      --keep) keep=1 ;;
      *) usage ;;
    esac
    shift
  done
  [[ $runs =~ ^[1-9][0-9]*$ ]] || usage
  [[ -z $media_files || $media_files =~ ^[1-9][0-9]*$ ]] || usage
  if [ "$quick" = 1 ]; then
    runs=1
    media_files=${media_files:-12}
  fi
}

# Arguments that give bench_make_tree the tree of this run's size.
tree_size_arguments() {
  local kind=$1
  if [ "$kind" = source ] && [ "$quick" = 1 ]; then
    echo "--files 3000 --megabytes 30"
  elif [ "$kind" = media ] && [ -n "$media_files" ]; then
    echo "--files $media_files"
  fi
}

check_prerequisites() {
  razirov=$build/razirov
  make_tree=$build/bench/bench_make_tree
  local missing=0 program
  for program in "$razirov" "$make_tree"; do
    if [ ! -x "$program" ]; then
      echo "compare: $program is missing; build first: cmake --preset release && cmake --build build -j2" >&2
      missing=1
    fi
  done
  for program in restic borg git openssl; do
    if ! command -v "$program" >/dev/null; then
      echo "compare: '$program' is missing; install the peers first: bench/install-peers" >&2
      missing=1
    fi
  done
  [ "$missing" = 0 ] || exit 1
}

# ------------------------------------------------------------ work folder

make_work_folder() {
  work=$(mktemp -d "$work_parent/razirov-compare.XXXXXX")
  if [ "$keep" = 1 ]; then
    trap 'echo "compare: kept $work" >&2' EXIT
  else
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work/home/.config" "$work/times"
  mkdir -m 700 "$work/runtime"
  log=$work/tools.log
  : >"$log"
  # A throwaway repository password, handed to restic through its environment.
  restic_password=$(openssl rand -hex 16)
}

# Runs a tool with a clean environment of its own, so the user's settings,
# caches and repositories (RESTIC_*, BORG_*, GIT_*, ~/.cache) play no part.
isolated() {
  env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 TZ=UTC \
    XDG_RUNTIME_DIR="$work/runtime" \
    RESTIC_PASSWORD="$restic_password" \
    BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK=yes BORG_RELOCATED_REPO_ACCESS_IS_OK=yes \
    GIT_CONFIG_NOSYSTEM=1 \
    "$@" </dev/null
}

# ------------------------------------------------------------ timing

# Processor seconds used so far by this shell and the children it waited for.
# `times` must run in this shell itself: a subshell would count only its own.
processor_seconds_to() {
  times >"$1"
}
processor_seconds_in() {
  tr 'ms' '  ' <"$1" | awk '{ s += $1 * 60 + $2 + $3 * 60 + $4 } END { printf "%.3f\n", s }'
}

# Runs a command (a function of this script or a program) and appends its
# wall-clock seconds to times/<key>.wall and its processor seconds (user +
# system) to times/<key>.cpu. Dirty pages of the steps before are written out
# first, so that no step pays for another one's writes.
timed() {
  local key=$1
  shift
  sync
  local start end
  processor_seconds_to "$work/cpu.before"
  start=$EPOCHREALTIME
  if ! "$@" >>"$log" 2>&1; then
    echo "compare: failed: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  processor_seconds_to "$work/cpu.after"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$work/times/$key.wall"
  awk -v s="$(processor_seconds_in "$work/cpu.before")" -v e="$(processor_seconds_in "$work/cpu.after")" \
    'BEGIN { printf "%.2f\n", e - s }' >>"$work/times/$key.cpu"
}

# Razirov's restore returns once the files are on the disk; the peers leave
# them in the page cache. This times the `sync` that writes the last step's
# data out and records step time + sync time under a second key, so both can
# be compared as the user's data reaching the disk.
written_out() {
  local step=$1 key=$2 start end step_seconds
  start=$EPOCHREALTIME
  sync
  end=$EPOCHREALTIME
  step_seconds=$(tail -n 1 "$work/times/$step.wall")
  awk -v s="$start" -v e="$end" -v t="$step_seconds" 'BEGIN { printf "%.3f\n", t + e - s }' \
    >>"$work/times/$key.wall"
}

# Median of the numbers in a file, or nothing when there is no such file.
median() {
  [ -s "$1" ] || return 0
  sort -g "$1" | awk '{ v[NR] = $1 } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# ------------------------------------------------------------ trees

tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
tree_files() { find "$1" -type f | wc -l; }

# Fingerprint of a tree's contents wherever it lies: the sorted digests of its
# files. A restored tree must have the source tree's fingerprint. (One worker:
# two would write to the pipe in blocks that can cut each other's lines.)
tree_fingerprint() {
  (cd "$1" && find . -type f -print0 | xargs -0 -r openssl sha256 -r) |
    cut -d' ' -f1 | sort | openssl sha256 -r | cut -d' ' -f1
}

make_tree() {
  local kind=$1
  rm -rf "$tree"
  # shellcheck disable=SC2046 # the size arguments are words
  "$make_tree" $(tree_size_arguments "$kind") "$kind" "$tree" >>"$log"
  sync
  warm "$tree"
}

edit_tree() {
  local kind=$1
  # shellcheck disable=SC2046
  "$make_tree" $(tree_size_arguments "$kind") edit "$kind" "$tree" >>"$log"
}

read_tree() { find "$tree" -type f -print0 | xargs -0 -r cat >/dev/null; }

# Reads every file below a folder so that it is in the page cache; every
# backup step warms the tree and every restore the tool's repository, so no
# tool finds its data evicted by what the others wrote in between (the kernel
# may page out cache it thinks cold: proactive reclaim is on in some VMs).
warm() { find "$1" -type f -print0 | xargs -0 -r -P2 -n 1000 cat >/dev/null; }

# Writes and deletes a scratch file as large as the tree, so that the page
# cache a step writes into is memory the system has used before. In a virtual
# machine the first touch of memory the guest never used costs a fault in the
# host, many times a copy; without this, whichever tool writes first after the
# cache grew pays for the growth (measured: a restore's writes took 2.7 s of
# system time instead of 0.4 s).
make_room() {
  head -c "$(cat "$work/times/$kind.bytes")" /dev/zero >"$work/scratch"
  rm -f "$work/scratch"
}

# ------------------------------------------------------------ limits

limit_cat() { read_tree; }
# Files per openssl call for a tree of $1 files: batches small enough that both
# workers stay busy to the end even on a tree of a few hundred large files,
# large enough that starting openssl costs little.
hash_batch_for() {
  local batch=$(($1 / 16))
  echo $((batch < 1 ? 1 : batch > 1000 ? 1000 : batch))
}
limit_sha256() {
  find "$tree" -type f -print0 | xargs -0 -r -P2 -n "$hash_batch" openssl sha256 >/dev/null
}
limit_cp() { cp -a "$tree" "$work/copy"; }
# What a snapshot that reads nothing must still do: list every folder and stat
# every item (size, both times, inode and device).
limit_stat() { find "$tree" -printf '%s %T@ %C@ %i %D\n' >/dev/null; }

measure_limits() {
  local name=$1 limit
  for limit in "${LIMITS[@]}"; do
    warm "$tree"
    make_room
    timed "$name.limit.$limit" "limit_$limit"
    rm -rf "$work/copy"
  done
}

# ------------------------------------------------------------ razirov

razirov_init() {
  mkdir -p "$repo"
  local escaped=${tree//\\/\\\\}
  escaped=${escaped//\"/\\\"}
  printf '{"name":"Bench","watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}\n' \
    "$escaped" >"$repo/Bench.vav.json"
}
razirov_backup() { isolated "$razirov" /silent /snapshot "$repo/Bench.vav.json" "$1"; }
razirov_newest_snapshot() {
  isolated "$razirov" /listsnapshots "$repo/Bench.vav.json" | sed -n 2p | cut -f1
}
# Builds without the restore command take "/restore" for an unknown word and
# print the general usage; with it, the word alone prints the command's usage.
razirov_can_restore() {
  local usage
  usage=$(isolated "$razirov" /restore 2>&1 || true)
  [[ $usage == *"razirov /restore"* ]]
}
razirov_restore() { isolated "$razirov" /restore "$repo/Bench.vav.json" "$2" "$1"; }

# The same program with the plan's "trustUnchangedFiles" key on. It has its
# own repository and its own steps; its restore would be Razirov's again.
trust_init() {
  razirov_init
  sed -i 's/^{/{"trustUnchangedFiles":true,/' "$repo/Bench.vav.json"
}
trust_backup() { razirov_backup "$@"; }

compress_init() {
  razirov_init
  sed -i 's/^{/{"compressObjects":true,/' "$repo/Bench.vav.json"
}
compress_backup() { razirov_backup "$@"; }
compress_restore() { razirov_restore "$@"; }

# ------------------------------------------------------------ restic

restic_init() { isolated restic init --quiet --repo "$repo"; }
restic_backup() {
  local extra=()
  [ "$2" = full ] && extra=(--force)
  isolated restic backup --quiet --repo "$repo" --host bench --tag "$1" "${extra[@]}" "$tree"
}
restic_restore() { isolated restic restore --quiet --repo "$repo" latest --target "$1"; }

# ------------------------------------------------------------ borg

borg_init() { isolated borg init --encryption none "$repo"; }
borg_backup() {
  local extra=()
  [ "$2" = full ] && extra=(--files-cache=disabled)
  isolated borg create "${extra[@]}" "$repo::$1" "$tree"
}
borg_restore() { (cd "$1" && isolated borg extract "$repo::$2"); }

# ------------------------------------------------------------ git

# Automatic packing is off so that no detached `git gc` runs into the next
# measurement; the repository then holds loose objects, as git writes them.
git_in_repo() {
  isolated git --git-dir="$repo" --work-tree="$tree" \
    -c user.name=bench -c user.email=bench@localhost -c gc.auto=0 "$@"
}
git_init() { isolated git init --quiet --bare "$repo"; }
# git has no switch to re-read every file: its forced mode is this same backup
# after touching every file (see git_forced_backup), which voids the index's
# file times.
git_backup() { git_in_repo add -A && git_in_repo commit --quiet --allow-empty -m "$1"; }
# Checks the newest commit out into the folder, through an index of its own.
git_restore() {
  rm -f "$work/restore.index"
  isolated env GIT_INDEX_FILE="$work/restore.index" \
    git --git-dir="$repo" --work-tree="$1" checkout --quiet --force HEAD -- .
}

# ------------------------------------------------------------ steps

repository_of() { echo "$work/repos/$1"; }

# A backup of one tool, timed, from a warm page cache.
backup_step() {
  local key=$1 tool=$2 label=$3 mode=$4
  repo=$(repository_of "$tool")
  warm "$tree"
  make_room
  timed "$key" "${tool}_backup" "$label" "$mode"
}

# Every step runs all tools one after another on the same tree state.
first_backups() {
  local name=$1 run=$2 tool
  for tool in "${TOOLS[@]}"; do
    repo=$(repository_of "$tool")
    rm -rf "$repo"
    "${tool}_init" >>"$log" 2>&1
    backup_step "$name.first.$tool" "$tool" "run$run-first" default
  done
}

no_change_backups() {
  local name=$1 run=$2 tool
  for tool in "${TOOLS[@]}"; do
    backup_step "$name.unchanged.$tool" "$tool" "run$run-unchanged" default
  done
  # git's forced mode changes every file time, which would send the other
  # tools' default modes through full reads in the edit step; it runs last.
  for tool in restic borg; do
    backup_step "$name.unchanged-full.$tool" "$tool" "run$run-unchanged-full" full
  done
}

edited_backups() {
  local name=$1 run=$2 tool
  for tool in "${TOOLS[@]}"; do
    backup_step "$name.edited.$tool" "$tool" "run$run-edited" default
  done
}

record_repository_sizes() {
  local name=$1 tool
  for tool in "${TOOLS[@]}"; do
    du -s --block-size=1 "$(repository_of "$tool")" | cut -f1 >>"$work/times/$name.size.$tool.bytes"
  done
}

# Restores the newest backup of every tool (the one after the edit burst) into
# an empty folder; the first run
# also checks that each restored tree holds exactly the tree's contents.
restores() {
  local name=$1 run=$2 tool dest expected=""
  [ "$run" = 1 ] && expected=$(tree_fingerprint "$tree")
  for tool in "${TOOLS[@]}"; do
    [ "$tool" = trust ] && continue
    if [ "$tool" = razirov ] && ! razirov_can_restore; then
      echo "compare: this razirov has no /restore command; its restore is left out" >&2
      continue
    fi
    repo=$(repository_of "$tool")
    dest=$work/restore/$tool
    rm -rf "$dest"
    mkdir -p "$dest"
    # What to restore is looked up beforehand where that is a separate call.
    local which=""
    case $tool in
      razirov | compress) which=$(razirov_newest_snapshot) ;;
      borg) which=run$run-edited ;;
    esac
    warm "$repo"
    make_room
    timed "$name.restore.$tool" "${tool}_restore" "$dest" "$which"
    written_out "$name.restore.$tool" "$name.restore-on-disk.$tool"
    if [ -n "$expected" ] && [ "$(tree_fingerprint "$dest")" != "$expected" ]; then
      echo "compare: $tool restored something other than the tree" >&2
      exit 1
    fi
    rm -rf "$dest"
  done
}

# git's second backup forced to re-read every file, after all other steps
# (touching the files would send the other tools' default modes through full
# reads in later steps).
git_forced_backup() {
  local name=$1 run=$2
  find "$tree" -type f -exec touch {} +
  backup_step "$name.unchanged-full.git" git "run$run-unchanged-full" full
}

run_tree() {
  local kind=$1 run=$2
  tree=$work/tree/$kind
  make_tree "$kind"
  tree_bytes "$tree" >"$work/times/$kind.bytes"
  tree_files "$tree" >"$work/times/$kind.files"
  hash_batch=$(hash_batch_for "$(cat "$work/times/$kind.files")")
  measure_limits "$kind"
  first_backups "$kind" "$run"
  no_change_backups "$kind" "$run"
  edit_tree "$kind"
  edited_backups "$kind" "$run"
  record_repository_sizes "$kind"
  restores "$kind" "$run"
  git_forced_backup "$kind" "$run"
  rm -rf "$work/repos" "$work/restore" "$tree"
  find "$work/home" -mindepth 1 -maxdepth 1 ! -name .config -exec rm -rf {} +
}

# ------------------------------------------------------------ report

# Prints the seconds and MB/s columns of a figure, dashes when not measured.
time_cells() {
  local seconds=$1 bytes=$2
  if [ -z "$seconds" ]; then
    printf '%8s %6s' - -
  else
    awk -v s="$seconds" -v b="$bytes" 'BEGIN { printf "%8.2f %6.0f", s, (s > 0 ? b / 1e6 / s : 0) }'
  fi
}

ratio() {
  local peer=$1 ours=$2
  if [ -z "$peer" ] || [ -z "$ours" ]; then echo "-"; else
    awk -v p="$peer" -v o="$ours" 'BEGIN { printf "%.2fx\n", (o > 0 ? p / o : 0) }'
  fi
}

# One table row: Razirov's figure for `our_step` (of the tool `ours`, default
# razirov), each peer's for `peer_step`.
print_row() {
  local kind=$1 title=$2 our_step=$3 peer_step=$4 our_tool=${5:-razirov} bytes ours peer line tool
  bytes=$(cat "$work/times/$kind.bytes")
  ours=$(median "$work/times/$kind.$our_step.$our_tool.wall")
  line=$(printf '%-30s %s' "$title" "$(time_cells "$ours" "$bytes")")
  for tool in "${PEERS[@]}"; do
    peer=$(median "$work/times/$kind.$peer_step.$tool.wall")
    line+=$(printf ' | %s %7s' "$(time_cells "$peer" "$bytes")" "$(ratio "$peer" "$ours")")
  done
  echo "$line"
}

print_cpu_row() {
  local kind=$1 title=$2 step=$3 line tool value
  line=$(printf '%-30s' "$title")
  for tool in "${TOOLS[@]}"; do
    value=$(median "$work/times/$kind.$step.$tool.cpu")
    line+=$(printf ' %9s' "${value:--}")
  done
  echo "$line"
}

print_sizes() {
  local kind=$1 line tool bytes
  line=$(printf '%-30s' "repository size (MB)")
  for tool in "${TOOLS[@]}"; do
    bytes=$(median "$work/times/$kind.size.$tool.bytes")
    line+=$(printf ' %9s' "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }')")
  done
  echo "$line"
}

print_limits() {
  local kind=$1 bytes limit title
  bytes=$(cat "$work/times/$kind.bytes")
  for limit in "${LIMITS[@]}"; do
    case $limit in
      cat) title="read every file (cat)" ;;
      sha256) title="hash every file (sha256 x2)" ;;
      cp) title="copy the tree (cp -a)" ;;
      stat) title="list and stat the tree (find)" ;;
    esac
    printf '%-30s %s\n' "$title" "$(time_cells "$(median "$work/times/$kind.limit.$limit.wall")" "$bytes")"
  done
}

# Prints whether each target holds: "met" or "MISSED" with the figures.
print_targets() {
  local kind=$1 ours peer tool hash verdict
  check() { if awk "BEGIN { exit !($1) }"; then verdict=met; else verdict=MISSED; fi; }
  for step in first unchanged; do
    ours=$(median "$work/times/$kind.$step.razirov.wall")
    for tool in "${PEERS[@]}"; do
      local peer_step=$step
      [ "$step" = unchanged ] && peer_step=unchanged-full
      peer=$(median "$work/times/$kind.$peer_step.$tool.wall")
      check "$peer / $ours >= 1.5"
      printf '  %-6s %-58s %s (%s)\n' "$verdict" "$step backup at least 1.5x faster than $tool (full read)" \
        "$(ratio "$peer" "$ours")" "$tool $peer s, razirov $ours s"
    done
  done
  ours=$(median "$work/times/$kind.restore.razirov.wall")
  for tool in "${PEERS[@]}"; do
    peer=$(median "$work/times/$kind.restore.$tool.wall")
    if [ -z "$ours" ]; then
      printf '  %-6s %-58s\n' "n/a" "restore faster than $tool (no razirov restore)"
      continue
    fi
    check "$peer > $ours"
    printf '  %-6s %-58s %s\n' "$verdict" "restore faster than $tool" "$(ratio "$peer" "$ours")"
  done
  ours=$(median "$work/times/$kind.restore-on-disk.razirov.wall")
  for tool in "${PEERS[@]}"; do
    peer=$(median "$work/times/$kind.restore-on-disk.$tool.wall")
    [ -n "$ours" ] && [ -n "$peer" ] || continue
    printf '  %-6s %-58s %s\n' "info" "restore with its data on disk, against $tool" "$(ratio "$peer" "$ours")"
  done
  local listing
  ours=$(median "$work/times/$kind.unchanged.trust.wall")
  listing=$(median "$work/times/$kind.limit.stat.wall")
  check "$ours <= 2 * $listing"
  printf '  %-6s %-58s %s\n' "$verdict" "trust mode, no change: within 2x of listing and stat" \
    "$(awk -v l="$listing" -v o="$ours" 'BEGIN { printf "%.2fx of it", o / l }')"
  for step in unchanged edited; do
    ours=$(median "$work/times/$kind.$step.trust.wall")
    peer=$(median "$work/times/$kind.$step.git.wall")
    check "$peer > $ours"
    printf '  %-6s %-58s %s\n' "$verdict" "trust mode, $step: faster than git's default mode" \
      "$(ratio "$peer" "$ours")"
  done
  print_compressed_targets "$kind"
  ours=$(median "$work/times/$kind.unchanged.razirov.wall")
  hash=$(median "$work/times/$kind.limit.sha256.wall")
  check "$hash / $ours >= 0.8"
  printf '  %-6s %-58s %s\n' "$verdict" "no-change backup at 0.8 of the hashing limit" \
    "$(awk -v h="$hash" -v o="$ours" 'BEGIN { printf "%.2f of it", h / o }')"
}

# The compressed store: smaller than borg's and git's repositories, still
# faster than every peer, and on content that does not shrink no slower than
# storing it as it is.
print_compressed_targets() {
  local kind=$1 ours peer tool verbatim
  ours=$(median "$work/times/$kind.size.compress.bytes")
  for tool in borg git; do
    peer=$(median "$work/times/$kind.size.$tool.bytes")
    check "$ours < $peer"
    printf '  %-6s %-58s %s\n' "$verdict" "compressed repository smaller than $tool's" \
      "$(awk -v p="$peer" -v o="$ours" 'BEGIN { printf "%.1f MB against %.1f MB", o / 1e6, p / 1e6 }')"
  done
  for step in first restore; do
    ours=$(median "$work/times/$kind.$step.compress.wall")
    for tool in "${PEERS[@]}"; do
      peer=$(median "$work/times/$kind.$step.$tool.wall")
      [ -n "$ours" ] && [ -n "$peer" ] || continue
      if [ "$step" = first ]; then
        check "$peer / $ours >= 1.5"
        printf '  %-6s %-58s %s\n' "$verdict" "compressed first backup at least 1.5x faster than $tool" \
          "$(ratio "$peer" "$ours")"
      else
        check "$peer > $ours"
        printf '  %-6s %-58s %s\n' "$verdict" "compressed full restore faster than $tool" \
          "$(ratio "$peer" "$ours")"
      fi
    done
  done
  if [ "$kind" = media ]; then
    ours=$(median "$work/times/$kind.first.compress.wall")
    verbatim=$(median "$work/times/$kind.first.razirov.wall")
    check "$ours <= 1.05 * $verbatim"
    printf '  %-6s %-58s %s\n' "$verdict" "media first backup compressed within 5 % of verbatim" \
      "$(awk -v v="$verbatim" -v o="$ours" 'BEGIN { printf "%.2fx of it", o / v }')"
  fi
}

print_table() {
  local kind=$1 files bytes tool
  files=$(cat "$work/times/$kind.files")
  bytes=$(cat "$work/times/$kind.bytes")
  echo
  printf '%s tree: %s files, %.1f MB; median of %s run(s); MB/s = tree size / time;\n' \
    "$kind" "$files" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$runs"
  echo "ratio = peer time / razirov time (above 1: razirov faster)"
  local header
  header=$(printf '%-30s %8s %6s' "step" "razirov" "MB/s")
  for tool in "${PEERS[@]}"; do header+=$(printf ' | %8s %6s %7s' "$tool" "MB/s" "ratio"); done
  echo "$header"
  print_row "$kind" "first backup" first first
  print_row "$kind" "no change, default mode" unchanged unchanged
  print_row "$kind" "no change, full read" unchanged unchanged-full
  print_row "$kind" "after 1 % edit burst" edited edited
  print_row "$kind" "no change, trust mode" unchanged unchanged trust
  print_row "$kind" "after 1 % edit burst, trust mode" edited edited trust
  print_row "$kind" "full restore" restore restore
  print_row "$kind" "full restore, then sync" restore-on-disk restore-on-disk
  print_row "$kind" "first backup, compressed" first first compress
  print_row "$kind" "no change, compressed" unchanged unchanged compress
  print_row "$kind" "after 1 % edit, compressed" edited edited compress
  print_row "$kind" "full restore, compressed" restore restore compress
  echo
  printf '%-30s' ""
  for tool in "${TOOLS[@]}"; do printf ' %9s' "$tool"; done
  echo
  print_sizes "$kind"
  echo "processor seconds (user + system):"
  print_cpu_row "$kind" "  first backup" first
  print_cpu_row "$kind" "  no change, default mode" unchanged
  print_cpu_row "$kind" "  no change, full read" unchanged-full
  print_cpu_row "$kind" "  after 1 % edit burst" edited
  print_cpu_row "$kind" "  full restore" restore
  echo "limits:"
  print_limits "$kind"
  echo "targets:"
  print_targets "$kind"
}

# ------------------------------------------------------------ main

main() {
  parse_arguments "$@"
  check_prerequisites
  make_work_folder
  local kinds kind run
  IFS=, read -r -a kinds <<<"$trees"
  echo "razirov compare: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); restic $(restic version | cut -d' ' -f2), $(borg --version), git $(git --version | cut -d' ' -f3)"
  for kind in "${kinds[@]}"; do
    case $kind in source | media) ;; *) usage ;; esac
    for ((run = 1; run <= runs; run++)); do
      echo "[$(date +%T)] $kind tree, run $run of $runs (load $(cut -d' ' -f1 /proc/loadavg))" >&2
      run_tree "$kind" "$run"
    done
  done
  for kind in "${kinds[@]}"; do print_table "$kind"; done
  echo
  echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg); whole run $((SECONDS / 60)) min $((SECONDS % 60)) s"
}

main "$@"
