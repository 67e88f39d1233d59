# Helpers for the end-to-end tests. Each test makes its own home folders so it
# never touches the real user's catalog or settings.
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

make_home() {
  local home
  home=$(mktemp -d "$scratch/home.XXXXXX")
  mkdir -p "$home/.config"
  echo "$home"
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
