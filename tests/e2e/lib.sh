# Helpers for the end-to-end tests. Each test makes its own home folders so it
# never touches the real user's catalog or settings.
failures=0
scratch=$(mktemp -d)
instance=""
# A desktop instance a test left running (held or not) is ended with it.
# Mounts a test made (test_mount) are taken away before its files.
test_mounts=()
trap 'if [ -n "$instance" ]; then kill -CONT "$instance" 2>/dev/null; kill "$instance" 2>/dev/null; fi; for m in "${test_mounts[@]}"; do umount "$m"; done; rm -rf "$scratch"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/razirov/instance.sock

# test_mount <mount arguments...> <mount point>: a mount undone when the test
# ends; for tests that run in a mount namespace of their own.
test_mount() {
  mount "$@"
  test_mounts=("${@: -1}" "${test_mounts[@]}")
}

make_home() {
  local home
  home=$(mktemp -d "$scratch/home.XXXXXX")
  mkdir -p "$home/.config"
  echo "$home"
}

# write_plan <definition> <plan name> <watched folder> [more JSON members]:
# a definition with one watched root, "Root 1".
write_plan() {
  printf '{"name":"%s",%s"watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
    "$2" "${4:+$4,}" "$3" >"$1"
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {
  if [ "$1" != "$2" ]; then
    fail "$3"
    printf '  expected: %q\n  actual:   %q\n' "$2" "$1" >&2
  fi
}

expect_prefix() {
  case "$1" in
    "$2"*) ;;
    *) fail "$3"; printf '  expected prefix: %q\n  actual: %q\n' "$2" "$1" >&2 ;;
  esac
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# A fresh home for this test, with a "work" folder in it: sets HOME and work.
use_fresh_home() {
  HOME=$(make_home)
  export HOME
  work=$HOME/work
  mkdir -p "$work"
}

# Runs the program with the given arguments: sets `code` and `out` (standard
# output); standard error is left in $scratch/err.
run() {
  set +e
  "$razirov" "$@" >"$scratch/out" 2>"$scratch/err"
  code=$?
  set -e
  out=$(cat "$scratch/out")
}

# Starts a desktop instance in the notification area and waits until it
# listens; sets `instance`. Its standard error goes to $scratch/instance.err.
# With a definition path, it also waits until the instance has answered a
# handed-over /open of it: its start-up is then done and its signals handled.
start_instance() {
  rm -f "$socket"
  "$razirov" /startintray 2>>"$scratch/instance.err" &
  instance=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || fail "the instance never listened"
  if [ $# -gt 0 ]; then
    timeout 60 "$razirov" /silent /open "$1" 2>/dev/null || fail "a handed-over open"
  fi
}

stop_instance() {
  kill -TERM "$instance"
  wait "$instance" || true
  instance=""
}

# Prints a Python expression over the JSON document in a file (`d`); fails
# unless the file holds exactly one JSON document.
json_value() {
  # The system's Python (scripts/install-deps) starts in a fraction of the time
  # a version manager's shim takes.
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}
