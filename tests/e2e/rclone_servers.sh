# Loopback storage servers for off-site copy tests, started with rclone
# itself on 127.0.0.1 with a password generated for the run. Sourced by
# tests and benchmarks. Needs $scratch (a private folder).
#
# start_server <kind: webdav or sftp> <served folder> [port]: starts it (on a
# free port unless one is given) and sets server_pid, server_port.
# Remotes are written to $RCLONE_CONFIG as "<kind> site" (names with a space).

export RCLONE_CONFIG=$scratch/rclone.conf
server_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
: >"$RCLONE_CONFIG"
chmod 600 "$RCLONE_CONFIG"

# Servers still running when the test ends are stopped with it.
server_pids=()
previous_exit_trap=$(trap -p EXIT | sed "s/^trap -- '//; s/' EXIT\$//")
trap 'for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null || true; done; '"$previous_exit_trap" EXIT

start_server() {
  local kind=$1 folder=$2 port=${3:-0} log
  log=$(mktemp "$scratch/server.XXXXXX")
  mkdir -p "$folder"
  local extra=()
  if [ "$kind" == sftp ]; then
    [ -f "$scratch/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key" 2>/dev/null ||
      openssl genpkey -algorithm ed25519 -out "$scratch/host_key" 2>/dev/null
    extra=(--key "$scratch/host_key")
  fi
  # The password goes through the environment, never the command line others can read;
  # files a benchmark deletes behind the server are gone for it at once.
  RCLONE_USER=razirov RCLONE_PASS=$server_password \
    rclone serve "$kind" --addr "127.0.0.1:$port" --dir-cache-time 0s "${extra[@]}" "$folder" \
    >"$log" 2>&1 &
  server_pid=$!
  server_pids+=("$server_pid")
  local i
  for ((i = 0; i < 100; i++)); do
    server_port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$log" | head -1 | cut -d: -f2 || true)
    [ -n "$server_port" ] && break
    sleep 0.1
  done
  if [ -z "$server_port" ]; then
    echo "the $kind server did not start: $(cat "$log")" >&2
    return 1
  fi
  write_remote "$kind"
}

write_remote() {
  local kind=$1 obscured
  obscured=$(rclone obscure "$server_password")
  # Replaces an earlier section of the same name (a restarted server).
  python3 - "$RCLONE_CONFIG" "$kind site" "$kind" "$server_port" "$obscured" <<'PY'
import configparser, sys
path, name, kind, port, password = sys.argv[1:]
config = configparser.ConfigParser()
config.read(path)
section = {"type": kind, "user": "razirov", "pass": password}
if kind == "webdav":
    section.update(url=f"http://127.0.0.1:{port}/", vendor="other")
else:
    section.update(host="127.0.0.1", port=port)
config[name] = section
with open(path, "w") as f:
    config.write(f)
PY
}

stop_server() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
