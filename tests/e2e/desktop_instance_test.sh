#!/usr/bin/env bash
# The desktop program runs once per user: later starts hand their command line
# to the running instance and end at once, without touching the catalog; a
# client of another user is refused. Without a display the program says so.
set -euo pipefail
razirov=$(realpath "$1")
. "$(dirname "$0")/lib.sh"

home=$(make_home)
export HOME=$home
work=$home/work
mkdir -p "$work/src" "$work/repo"
printf 'alpha\n' >"$work/src/a.txt"
printf '{"name":"Demo","planId":"DDDDDDDD-0000-4000-8000-000000000001","watchedRoots":[{"id":"root-01","displayName":"Root 1","path":"%s"}]}' \
  "$work/src" >"$work/repo/demo.vav.json"
cd "$work"

# No display: a message with the silent command line, and no window.
set +e
out=$(env -u QT_QPA_PLATFORM "$razirov" 2>&1)
code=$?
set -e
expect_eq "$code" "1" "desktop start without a display"
case "$out" in
  *"no display is available"*"/silent /snapshot <definition.vav.json>"*) ;;
  *) fail "no-display message: $out" ;;
esac

export QT_QPA_PLATFORM=offscreen
socket=$XDG_RUNTIME_DIR/razirov/instance.sock
"$razirov" /startintray 2>"$scratch/first.err" &
first=$!
trap 'kill "$first" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "the first instance never listened"

wait_for_line() {
  for _ in $(seq 150); do grep -qF -- "$1" "$scratch/first.err" && return 0; sleep 0.1; done
  fail "first instance never logged: $1"
}

# An open command goes to the first instance, which catalogs the plan.
timeout 10 "$razirov" /open repo/demo.vav.json 2>"$scratch/second.err" || fail "forwarded open"
wait_for_line "Opening plan: Demo"
[ -s "$scratch/second.err" ] && fail "the second process printed: $(cat "$scratch/second.err")"
catalog=$home/Documents/Razirov/Backups
# Checksums of the finished catalog entries; a save in progress (its
# temporary copy) is left out, and only a listing that stays the same for
# 0.3 s counts, so the first instance's own saves are over.
catalog_sums() {
  find "$catalog" -maxdepth 1 -type f ! -name '*.tmp' -exec sha256sum {} + 2>/dev/null | sort
}
settled_catalog_sums() {
  local last="" now
  for _ in $(seq 50); do
    now=$(catalog_sums)
    [ -n "$now" ] && [ "$now" = "$last" ] && { printf '%s\n' "$now"; return 0; }
    last=$now
    sleep 0.3
  done
  fail "the catalog never settled"
}
before=$(settled_catalog_sums)

# A plain second start only brings the first to the front.
timeout 10 "$razirov" || fail "second plain start"
sleep 0.5
after=$(settled_catalog_sums)
expect_eq "$after" "$before" "catalog untouched by a second start"

# Silent commands are carried out by the running instance, which stays.
timeout 10 "$razirov" /silent /snapshot repo/demo.vav.json forwarded run || fail "forwarded snapshot"
wait_for_line "Snapshot finished: forwarded run, 1 file(s), 0 folder(s), 1 stored object(s)."
lines=$("$razirov" /listsnapshots repo/demo.vav.json | wc -l)
expect_eq "$lines" "2" "header and the forwarded snapshot"
set +e
timeout 10 "$razirov" /silent /quicksnapshot nothing 2>"$scratch/second.err"
code=$?
set -e
expect_eq "$code" "1" "forwarded quick snapshot of an unknown name"
grep -qF "No cataloged backup plan matches subfolder 'nothing'." "$scratch/second.err" ||
  fail "the sender prints the instance's line: $(cat "$scratch/second.err")"
wait_for_line "No cataloged backup plan matches subfolder 'nothing'."
kill -0 "$first" 2>/dev/null || fail "the first instance ended"

# A client running as another user is refused by the first instance.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && [ -x /usr/bin/python3 ]; then
  chmod o+x "$scratch" "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/razirov"
  chmod o+rw "$socket"
  if ! setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 - "$socket" /open \
    "$work/repo/demo.vav.json" <<'PY'
import socket, struct, sys
path, args = sys.argv[1], ["razirov"] + sys.argv[2:]
body = struct.pack("<III", 0x54574B43, 1, len(args))
for a in args:
    data = a.encode()
    body += struct.pack("<I", len(data)) + data
s = socket.socket(socket.AF_UNIX)
s.connect(path)
s.settimeout(3)
try:
    s.sendall(struct.pack("<I", len(body)) + body)
    reply = s.recv(1)
except OSError:
    reply = b""  # refused: the instance hung up
sys.exit(0 if reply == b"" else 1)
PY
  then
    fail "another user's command line was acknowledged"
  fi
  wait_for_line "Refused a command line from another user."
  chmod o-rwx "$socket" "$XDG_RUNTIME_DIR/razirov" "$XDG_RUNTIME_DIR" "$scratch"
  opened=$(grep -c "Opening plan: Demo" "$scratch/first.err")
  expect_eq "$opened" "2" "the refused command was not carried out"
else
  echo "skipped: the other-user check needs root, setpriv and /usr/bin/python3"
fi

# Asked to stop, the first instance exits with the code its failed quick
# snapshot left, and keeps its catalog.
kill -TERM "$first"
set +e
wait "$first"
code=$?
set -e
expect_eq "$code" "1" "exit code after a failed forwarded command"
out=$(HOME=$home "$razirov" /listplans)
case "$out" in *"$work/repo/demo.vav.json"*) ;; *) fail "plan stays cataloged: $out" ;; esac

# With no instance running, the next start becomes the instance.
rm -f "$socket"
"$razirov" /startintray 2>"$scratch/third.err" &
third=$!
trap 'kill "$third" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
timeout 10 "$razirov" || fail "a start handing over to the new instance"
kill -TERM "$third"
set +e
wait "$third"
code=$?
set -e
expect_eq "$code" "0" "a clean start and stop"
finish
