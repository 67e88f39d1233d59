# A private virtual X display for the journeys and the screenshots: a display
# number that no other X server and no other run of this user holds, kept
# locked for as long as its server lives, and a way to end a child process
# and be sure it is gone.
#
# Usage (sourced):
#   start_private_display <log> <screen, e.g. 1280x800x24> [seconds]
#       sets x_display (":N") and x_server_pid; returns 1 with the reason in
#       x_display_error when no server answers within the time.
#   stop_child <pid>      ends a child and waits until it has exited.

x_display=
x_server_pid=
x_display_error=
x_display_lock_fd=

# Numbers well above those `-displayfd` and a desktop session hand out first.
private_display_first=${RAZIROV_DISPLAY_FIRST:-100}
private_display_last=${RAZIROV_DISPLAY_LAST:-299}

# The folder of this user's display locks. Only the user may enter it, so
# another local user can neither hold a lock nor plant a link in its place;
# a folder of that name not owned by the user is refused.
display_lock_dir() {
  local base=${XDG_RUNTIME_DIR:-}
  if [ -z "$base" ] || [ ! -d "$base" ] || [ ! -O "$base" ]; then base=${TMPDIR:-/tmp}; fi
  local dir
  dir=$base/razirov-displays-$(id -u)
  mkdir -p -m 700 "$dir" 2>/dev/null || true
  if [ -L "$dir" ] || [ ! -d "$dir" ] || [ ! -O "$dir" ] || [ "$(stat -c %a "$dir")" != 700 ]; then
    return 1
  fi
  echo "$dir"
}

# True while the process runs (a child that ended stays a zombie until it is
# waited for, which still answers kill -0).
child_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

stop_child() {
  local pid=$1 deadline
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  deadline=$((SECONDS + 10))
  while child_running "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if child_running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
}

display_answers() {
  xdpyinfo -display "$1" >/dev/null 2>&1
}

# Another server (a developer's own, another user's) holds the number.
display_taken() {
  [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ]
}

# Takes this user's lock on the number without waiting; the lock's descriptor
# is inherited by the server, so the number stays taken while the server runs,
# even if the caller is killed.
lock_display_number() {
  exec {x_display_lock_fd}>>"$1/display-$2.lock" || return 1
  flock -n "$x_display_lock_fd" && return 0
  exec {x_display_lock_fd}>&-
  x_display_lock_fd=
  return 1
}

release_display_number() {
  [ -n "$x_display_lock_fd" ] || return 0
  exec {x_display_lock_fd}>&-
  x_display_lock_fd=
}

start_private_display() {
  local log=$1 screen=$2 seconds=${3:-20} dir n deadline
  if ! dir=$(display_lock_dir); then
    x_display_error="no private folder for the display locks under ${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}"
    return 1
  fi
  deadline=$((SECONDS + seconds))
  : >"$log"
  for n in $(seq "$private_display_first" "$private_display_last"); do
    display_taken "$n" && continue
    lock_display_number "$dir" "$n" || continue
    echo "--- Xvfb :$n" >>"$log"
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset >>"$log" 2>&1 &
    x_server_pid=$!
    until display_answers ":$n"; do
      if ! child_running "$x_server_pid"; then break; fi
      if [ $SECONDS -ge $deadline ]; then
        stop_child "$x_server_pid"
        x_server_pid=
        release_display_number
        x_display_error="the X server did not answer on :$n within ${seconds}s"
        return 1
      fi
      sleep 0.1
    done
    if child_running "$x_server_pid"; then
      x_display=:$n
      return 0
    fi
    # The server ended at once: most likely another one took the number
    # between the check and the start. The next number is tried.
    wait "$x_server_pid" 2>/dev/null || true
    x_server_pid=
    release_display_number
    if [ $SECONDS -ge $deadline ]; then break; fi
  done
  x_display_error="no X server came up on any display from :$private_display_first to :$private_display_last"
  return 1
}

# Ends the server, waits until it is gone (its socket and lock file removed),
# then gives the number back.
stop_private_display() {
  stop_child "$x_server_pid"
  x_server_pid=
  x_display=
  release_display_number
}
