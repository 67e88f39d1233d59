# Helpers for the desktop journeys: a virtual X display with a small window
# manager (which also hosts the tray), the real program with its own home
# folders, and polling helpers that never rely on fixed sleeps.
#
# Usage: . lib.sh <razirov> <output folder>
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"

razirov=$(realpath "$1")
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
scratch=$(mktemp -d)
app_log=$out/razirov.log
shot_number=0
app_pid=
wm_pid=
listener_pid=
bus_pid=
# What the program told the user through the desktop's notification service,
# one "<title>|<text>" a line (start_notice_service).
notices=$out/notices.txt

# Nothing of a journey outlives it: the program, then the window manager, then
# the X server are ended and waited for, so the next journey never meets a
# server or a window manager that is still going away.
cleanup() {
  stop_child "$app_pid"
  stop_child "$listener_pid"
  if [ -n "$bus_pid" ]; then kill -TERM "$bus_pid" 2>/dev/null || true; fi
  stop_child "$wm_pid"
  stop_private_display
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# A picture of the whole screen, numbered in the order taken.
shot() {
  shot_number=$((shot_number + 1))
  import -window root "$(printf '%s/%02d-%s.png' "$out" "$shot_number" "$1")" 2>/dev/null || true
}

# Stops the journey with a picture of the screen and the end of the program's log.
die() {
  die_showing "the program's log" "$app_log" "$@"
}

# die_showing <whose log> <log> <message>: stops the journey with a picture of
# the screen and the end of the log of the part that failed.
die_showing() {
  echo "FAIL: $3" >&2
  if [ -n "$x_display" ]; then shot failure; fi
  echo "--- last lines of $1 ($2):" >&2
  tail -n 25 "$2" >&2 || true
  echo "--- screenshots and logs in $out" >&2
  exit 1
}

# polls <seconds> <command...>: true once the command succeeds within the time.
polls() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# wait_until <seconds> <what> <command...>: polls the command until it succeeds.
wait_until() {
  polls "$1" "${@:3}" || die "timed out after ${1}s waiting for $2"
}

# The display, its window manager and tray. Skips the journey (exit 0 with a
# message) when the tools are not installed; fails naming the part that did
# not come up, with its log, when they are.
start_display() {
  local tool
  for tool in Xvfb xdpyinfo xprop xdotool icewm import flock; do
    if ! command -v $tool >/dev/null; then
      echo "skipped: the journey needs $tool (Xvfb, x11-utils, xdotool, icewm, ImageMagick: scripts/install-deps)"
      exit 0
    fi
  done
  start_private_display "$out/xvfb.log" 1280x800x24 ||
    die_showing "the X server's log" "$out/xvfb.log" "the X server did not come up: $x_display_error"
  export DISPLAY=$x_display
  echo "display $DISPLAY"
  # The program's own home: catalog, settings, autostart and the instance
  # socket all land under the scratch folder.
  export HOME=$scratch/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
  export XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  # No session bus: the tray icon is an XEmbed icon in the window manager's tray.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
  start_window_manager 20
  # The tray is ready once a client owns the tray selection.
  polls 15 tray_owned ||
    die_showing "the window manager's log" "$out/wm.log" "the tray did not come up on $DISPLAY within 15s"
}

# start_window_manager <seconds>: starts the window manager on the display,
# which already answers, and starts it again should it end before it manages
# the screen, all within the one bounded wait.
start_window_manager() {
  local deadline=$((SECONDS + $1))
  : >"$out/wm.log"
  until wm_manages_screen; do
    if [ -z "$wm_pid" ] || ! child_running "$wm_pid"; then
      [ -n "$wm_pid" ] && { wait "$wm_pid" 2>/dev/null || true; }
      echo "--- icewm on $DISPLAY" >>"$out/wm.log"
      icewm >>"$out/wm.log" 2>&1 &
      wm_pid=$!
    fi
    [ $SECONDS -lt $deadline ] ||
      die_showing "the window manager's log" "$out/wm.log" "the window manager did not come up on $DISPLAY within $1s"
    sleep 0.2
  done
}

# The root window names the window manager's check window once it manages the
# screen (xprop succeeds without the property too, so its output is read).
wm_manages_screen() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

tray_owned() {
  xdotool search --name '^SystemTray$' >/dev/null
}

notice_service_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q 'boolean true'
}

# A session bus of the journey's own, with a stand-in for the desktop's
# notification service that writes what it is sent to $notices. Started
# before the program, which finds it through DBUS_SESSION_BUS_ADDRESS.
start_notice_service() {
  dbus-daemon --session --fork --print-address=3 --print-pid=4 \
    3>"$scratch/bus.address" 4>"$scratch/bus.pid" || die "no session bus could be started"
  bus_pid=$(head -n 1 "$scratch/bus.pid")
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
  "$(dirname "$razirov")/razirov_notice_listener" >"$notices" 2>>"$out/notice-listener.log" &
  listener_pid=$!
  polls 10 notice_service_owned ||
    die_showing "the notice listener's log" "$out/notice-listener.log" "the notice listener did not come up"
}

# start_program <args...>: the desktop program in the background, its log in $app_log.
start_program() {
  "$razirov" "$@" >>"$app_log" 2>&1 &
  app_pid=$!
}

# wait_program_window <title pattern> <seconds>: the program's first window;
# prints its id.
wait_program_window() {
  polls "$2" active_is "$1" ||
    die "the program did not come up: no window '$1' within $2s$(program_ended && echo ' (it has ended)')"
  window_id "$1"
}

# The id of the visible window whose whole title matches the pattern.
window_id() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# wait_window <title pattern> [seconds]: waits until such a window is shown
# and is the active one; prints its id.
wait_window() {
  local pattern=$1 seconds=${2:-20}
  wait_until "$seconds" "window '$pattern'" active_is "$pattern"
  window_id "$pattern"
}

active_is() {
  local name
  name=$(xdotool getactivewindow getwindowname 2>/dev/null) || return 1
  [[ $name =~ $1 ]]
}

# wait_gone <title pattern>: waits until no visible window has such a title.
wait_gone() {
  wait_until "${2:-20}" "window '$1' to close" no_window "$1"
}

no_window() {
  [ -z "$(window_id "$1")" ]
}

# click <window> <x> <y> [button]: a click at a point of the window's client
# area; negative coordinates count from its right or bottom edge.
click() {
  local window=$1 x=$2 y=$3 button=${4:-1} width height
  eval "$(xdotool getwindowgeometry --shell "$window")"
  width=$WIDTH height=$HEIGHT
  [ "$x" -lt 0 ] && x=$((width + x))
  [ "$y" -lt 0 ] && y=$((height + y))
  xdotool mousemove --window "$window" "$x" "$y"
  sleep 0.15
  xdotool click "$button"
}

# A click on the close button of the window manager's title bar, at the
# right end of the bar just above the window.
click_close_button() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove "$((X + WIDTH - 12))" "$((Y - 10))"
  sleep 0.15
  xdotool click 1
}

# keys <key...>: key presses to the focused window, with a short pause so the
# program handles each before the next.
keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.15
  done
}

# window_picture_differs <window> <picture>: true once the window looks
# different from the picture taken of it before.
window_picture_differs() {
  local now
  now=$(mktemp --suffix=.png -p "$scratch")
  import -window "$1" "$now" 2>/dev/null || return 1
  if compare -metric AE "$2" "$now" /dev/null 2>/dev/null; then
    rm -f "$now"
    return 1
  fi
  rm -f "$now"
}

type_text() {
  xdotool type --delay 15 "$1"
}

# Counts lines of the program's log that contain the text.
log_count() {
  grep -cF -- "$1" "$app_log" 2>/dev/null || true
}

# wait_log <text> [count] [seconds]: waits until the log holds the text at least count times.
wait_log() {
  local text=$1 count=${2:-1} seconds=${3:-30}
  wait_until "$seconds" "log line '$text' (x$count)" log_has "$text" "$count"
}

log_has() {
  [ "$(log_count "$1")" -ge "$2" ]
}

# The snapshot rows of a plan as the command line lists them (no header).
snapshot_rows() {
  "$razirov" /listsnapshots "$1" | tail -n +2
}

snapshot_count() {
  snapshot_rows "$1" | wc -l
}

has_snapshot_count() {
  [ "$(snapshot_count "$1")" -eq "$2" ]
}

# expect_same_tree <a> <b> <what>: the two folders hold the same files with
# the same contents (the repository folder aside).
expect_same_tree() {
  local a b
  a=$(cd "$1" && find . -type f ! -path './.razirov/*' -exec sha256sum {} + | sort -k2)
  b=$(cd "$2" && find . -type f ! -path './.razirov/*' -exec sha256sum {} + | sort -k2)
  [ "$a" = "$b" ] || die "$3: trees differ
--- $1
$a
--- $2
$b"
}

# The program's icon in the window manager's tray: a small window of the
# program's class.
tray_icon_window() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^razirov$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$WIDTH" -ge 8 ]; then
      echo "$w"
      return 0
    fi
  done
}

# True once the program has ended (a child that ended stays a zombie until
# it is waited for).
program_ended() {
  [ ! -e "/proc/$app_pid" ] || [ "$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null)" = Z ]
}

# The tray's menu (or its balloon) is a popup of the program's class beside the icon.
tray_menu_shown() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^razirov$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ "$WIDTH" -gt 64 ] && [ "$Y" -gt 500 ] && return 0
  done
  return 1
}

no_tray_popup() {
  ! tray_menu_shown
}
