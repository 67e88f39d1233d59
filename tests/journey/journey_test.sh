#!/usr/bin/env bash
# The whole desktop program as a user meets it, under a real X server with a
# window manager and a tray: a new plan and its first snapshot, a labelled
# snapshot after edits with the change filter and the diff window, an interval
# schedule, then the running schedule switched to file changes, where a burst
# of writes turns into one snapshot, restores to a new folder and to the original place, closing to
# the tray, a snapshot handed over from a terminal, and quitting from the tray.
#
# Usage: journey_test.sh <razirov> <mouse|keyboard> <output folder>
# The mouse journey clicks what a mouse user clicks; the keyboard journey
# reaches every step with Tab, arrows, menu keys and accelerators only.
# JOURNEY_QUICK=1 leaves out the one-minute schedule wait, for work on the
# later steps.
# Screenshots of every step, the program's log and, on failure, a picture of
# the screen at the failing step land in the output folder.
mode=$2
. "$(dirname "$0")/lib.sh" "$1" "$3"
case "$mode" in mouse | keyboard) ;; *) die "unknown mode '$mode'" ;; esac

start_display
start_notice_service

# Which pane the keyboard journey last gave the focus to (F6 order: plan
# cards, folder tree, file list, timeline, activity); -1 when none of them.
pane=-1
focus_pane() {
  local target=$1 guard=0
  while [ "$pane" -ne "$target" ]; do
    keys F6
    pane=$(((pane + 1) % 5))
    guard=$((guard + 1))
    [ $guard -le 6 ] || die "focus_pane $target"
  done
}
focus_file_list() { focus_pane 2; }
focus_timeline() { focus_pane 3; }

# Quick automation: the scheduler looks every half second, a burst settles
# after two quiet seconds, and the cooldown is one second.
mkdir -p "$XDG_CONFIG_HOME/Razirov"
cat >"$XDG_CONFIG_HOME/Razirov/Razirov.conf" <<'CONF'
[AiDebounce]
QuietMs=2000
MaxMs=60000
CooldownMs=1000
CONF
export RAZIROV_SCHEDULER_TICK_MS=500

work=$scratch/work
source_root=$work/project
mkdir -p "$source_root/docs"
for i in 1 2 3; do printf 'line one of %s\nline two\n' "$i" >"$source_root/file$i.txt"; done
printf 'notes\n' >"$source_root/docs/notes.md"
first_tree=$scratch/first-tree
cp -a "$source_root" "$first_tree"

plans=$("$razirov" /listplans)
[ "$plans" = "No Razirov plans are cataloged." ] || die "the catalog is not empty at the start: $plans"

start_program
main=$(wait_program_window ' - Razirov$' 30)
pane=0 # the plan cards come first and take the focus at start
shot empty-catalog

# --- New Backup on the source tree; the first snapshot is taken at once.
if [ "$mode" = mouse ]; then
  click "$main" 37 67
else
  keys ctrl+n
fi
dialog=$(wait_window '^New Backup$')
keys ctrl+a
type_text Journey
if [ "$mode" = mouse ]; then
  click "$dialog" -38 82
else
  keys Tab Tab space
fi
wait_window '^Choose Watched Root Folder$' >/dev/null
type_text "$source_root"
keys Return
wait_window '^New Backup$' >/dev/null
shot new-backup-filled
if [ "$mode" = mouse ]; then
  click "$dialog" -138 -24
else
  # Back to the name field, whose Enter presses the default button.
  keys shift+Tab shift+Tab Return
fi
wait_gone '^New Backup$'
definition=$HOME/Documents/Razirov/Repositories/Journey/Journey.vav.json
wait_log "Snapshot finished:" 1
wait_until 20 "the first snapshot" has_snapshot_count "$definition" 1
"$razirov" /listplans | grep -qF "$definition" || die "the new plan is not cataloged"
main=$(wait_window '^Journey - Razirov$')
sleep 0.5
shot first-snapshot

# --- Help: F1 (or the plan manager's help button) opens the user guide.
if [ "$mode" = mouse ]; then
  click "$main" 256 67
else
  keys F1
fi
help=$(wait_window '^Razirov Help')
sleep 0.5
shot help
if [ "$mode" = mouse ]; then
  click_close_button "$help"
else
  keys alt+F4
fi
wait_gone '^Razirov Help'
main=$(wait_window '^Journey - Razirov$')

# --- Edit files, then Create Snapshot with a label.
printf 'line three, added\n' >>"$source_root/file1.txt"
printf 'brand new\n' >"$source_root/new.txt"
if [ "$mode" = mouse ]; then
  click "$main" 163 67
else
  keys ctrl+b # the accelerator the Backup menu shows
fi
wait_window '^Create Snapshot$' >/dev/null
keys ctrl+a
type_text "after edits"
keys Return
wait_log "Snapshot finished: after edits" 1
wait_until 20 "the labelled snapshot" has_snapshot_count "$definition" 2
snapshot_rows "$definition" | head -n 1 | grep -qP '\tafter edits\t5\t1\t2\t1\t1\t0$' ||
  die "the labelled snapshot's counts: $(snapshot_rows "$definition" | head -n 1)"
wait_log "Snapshot loaded" 2
sleep 0.5
shot two-snapshots

# --- The change filter of the file list, then the diff window of the edit.
# Rows of the newest snapshot: docs, file1.txt, file2.txt, file3.txt, new.txt.
if [ "$mode" = mouse ]; then
  click "$main" 648 64 3
  keys Up Up Up Return
else
  # F6 walks the panes; the file list follows the folder tree. The filter
  # and the diff are also in the View menu.
  focus_file_list
  keys alt+v c # View > Show Changes vs Previous Snapshot
fi
sleep 0.8
shot change-filter
if [ "$mode" = mouse ]; then
  click "$main" 648 46 3
  # Diff With Previous Snapshot Version is the fourth item.
  keys Down Down Down Down Return
else
  keys Home alt+v e # View > Diff With Previous Snapshot Version...
fi
diff=$(wait_window 'file1.txt' 20)
sleep 1
shot diff-window
if [ "$mode" = keyboard ]; then
  # The diff window's mode buttons: Alt and the underlined letter, or Tab
  # from the text to the toolbar and Space on a button.
  diff_picture=$scratch/diff-previous.png
  import -window "$diff" "$diff_picture" 2>/dev/null
  keys alt+c # Compare With Current File
  wait_until 20 "the diff against the disk" window_picture_differs "$diff" "$diff_picture"
  sleep 1
  shot diff-window-current
  import -window "$diff" "$diff_picture" 2>/dev/null
  keys Tab space # the toolbar's first button, Compare With Previous Snapshot
  wait_until 20 "the diff against the previous snapshot" window_picture_differs "$diff" "$diff_picture"
fi
if [ "$mode" = mouse ]; then
  click_close_button "$diff"
else
  keys Escape
fi
wait_gone 'file1.txt'
main=$(wait_window '^Journey - Razirov$')

# OK in the schedule dialog.
save_schedule() {
  if [ "$mode" = mouse ]; then
    click "$schedule" 284 215
  else
    keys Return
  fi
  wait_gone '^Schedule$'
}

# OK in the schedule dialog, then Backup > Start Schedule; the n-th start is awaited.
save_schedule_and_start() {
  save_schedule
  if [ "$mode" = mouse ]; then
    click "$main" 49 231
  else
    keys alt+b t # Backup > Start Schedule
  fi
  wait_log "Schedule started: Journey" "$1"
}

# --- A one-minute interval schedule, started from the card.
open_schedule_dialog() {
  if [ "$mode" = mouse ]; then
    click "$main" 205 67
  else
    keys alt+b s # Backup > Edit Schedule...
  fi
  wait_window '^Schedule$'
}
schedule=$(open_schedule_dialog)
if [ "$mode" = mouse ]; then
  click "$schedule" 18 43
  click "$schedule" 112 43
  keys ctrl+a
else
  keys alt+e Tab ctrl+a
fi
type_text 1
shot schedule-interval
save_schedule_and_start 1
started=$SECONDS
printf 'edited while scheduled\n' >>"$source_root/file3.txt"
shot schedule-started
if [ -z "${JOURNEY_QUICK:-}" ]; then
  wait_until 100 "the scheduled snapshot" has_snapshot_count "$definition" 3
  echo "scheduled snapshot after $((SECONDS - started)) s"
  wait_log "Scheduled snapshot for 'Journey' created" 1
  sleep 0.5
  shot scheduled-snapshot
fi

# --- The running schedule switched to file-change mode takes it at once: a
# burst of writes gives exactly one snapshot, with no stop and start between.
schedule=$(open_schedule_dialog)
if [ "$mode" = mouse ]; then
  click "$schedule" 18 158
else
  keys alt+a
fi
shot schedule-file-change
save_schedule
sleep 1 # let the watcher arm its notifications
before_burst=$(snapshot_count "$definition")
for i in $(seq 1 20); do
  printf 'burst write %s\n' "$i" >>"$source_root/file2.txt"
  printf 'scratch %s\n' "$i" >"$source_root/burst-$((i % 4)).txt"
  sleep 0.05
done
wait_until 30 "the file-change snapshot" has_snapshot_count "$definition" $((before_burst + 1))
# Well past the quiet window and the cooldown: still exactly one.
sleep 4
[ "$(snapshot_count "$definition")" -eq $((before_burst + 1)) ] ||
  die "the burst gave more than one snapshot: $(snapshot_rows "$definition")"
shot file-change-snapshot
# Stop it again, so that the restores below are not snapshotted as changes.
if [ "$mode" = mouse ]; then
  click "$main" 129 231
else
  keys alt+b o # Backup > Stop Schedule
fi
wait_log "Schedule stopped: Journey" 1

# --- Restore the first snapshot to a new folder, then to the original place
# with deletion.
snapshots_before_restore=$(snapshot_count "$definition")
select_first_snapshot() {
  if [ "$mode" = mouse ]; then
    click "$main" 374 509
  else
    # Tab from the timeline reaches its toolbar: Full Range, then First Snapshot.
    focus_timeline
    keys Tab Right space
  fi
  wait_log "Requesting snapshot [req=" 1
  wait_until 20 "the first snapshot shown" log_has "Snapshot loaded [req=" 1
  sleep 0.5
}
open_restore_all() {
  if [ "$mode" = mouse ]; then
    click "$main" 206 8
    click "$main" 245 29
  else
    keys alt+r Return
  fi
  wait_window '^Restore Snapshot$'
}
select_first_snapshot
restore=$(open_restore_all)
elsewhere=$work/restored
if [ "$mode" = mouse ]; then
  click "$restore" 30 115
  click "$restore" 296 142
else
  keys alt+f Tab
fi
type_text "$elsewhere"
shot restore-elsewhere
if [ "$mode" = mouse ]; then
  click "$restore" -142 -23
else
  keys alt+r
fi
# One question, which also says that the new folder will be created.
wait_window '^Razirov$' >/dev/null
keys alt+y
wait_log "Restore of 'Journey' finished:" 1
wait_until 30 "the restore to a new folder" test -f "$elsewhere/project/file3.txt"
wait_until 10 "a desktop notice of the finished restore" grep -q '^Restore finished|Journey: ' "$notices"
sleep 0.5
shot restore-elsewhere-done
expect_same_tree "$first_tree" "$elsewhere/project" "restore to a new folder"
keys Escape
wait_gone '^Restore Snapshot$'

# Work not yet snapshotted, which the safety snapshot keeps.
printf 'unsaved work\n' >>"$source_root/file1.txt"
restore=$(open_restore_all)
if [ "$mode" = mouse ]; then
  click "$restore" 30 89
  click "$restore" 30 214
else
  keys alt+o alt+d
fi
shot restore-original
if [ "$mode" = mouse ]; then
  click "$restore" -142 -23
else
  keys alt+r
fi
wait_window '^Razirov$' >/dev/null
keys alt+y
wait_log "Restore of 'Journey' finished:" 2
wait_until 30 "the safety and record snapshots" has_snapshot_count "$definition" $((snapshots_before_restore + 2))
sleep 1
shot restore-original-done
expect_same_tree "$first_tree" "$source_root" "restore to the original place"
rows=$(snapshot_rows "$definition")
grep -qF "Before restore from" <<<"$rows" || die "no safety snapshot: $rows"
grep -qF "Restored from" <<<"$rows" || die "no record snapshot: $rows"
keys Escape
wait_gone '^Restore Snapshot$'
sleep 1
shot timeline-after-restores

# --- Close to the tray; a terminal's snapshot is taken by the running program.
if [ "$mode" = mouse ]; then
  click_close_button "$main"
else
  keys alt+F4
fi
wait_gone '^Journey - Razirov$'
program_ended && die "closing the window ended the program"
shot closed-to-tray
printf 'from the terminal\n' >"$source_root/terminal.txt"
timeout 20 "$razirov" /snapshot "$definition" || die "the terminal's snapshot command failed"
wait_until 30 "the terminal's snapshot" has_snapshot_count "$definition" $((snapshots_before_restore + 3))
no_window '^Journey - Razirov$' || die "the snapshot command brought the window back"

# --- Quit from the tray: its menu's Exit ends the program.
tray=$(tray_icon_window)
[ -n "$tray" ] || die "no tray icon"
if [ "$mode" = mouse ]; then
  # A double click brings the window back; closed again, it stays in the tray.
  wait_until 15 "the balloon to go" no_tray_popup
  click "$tray" 8 8
  xdotool click 1
  main=$(wait_window '^Journey - Razirov$')
  shot reopened-from-tray
  click_close_button "$main"
  wait_gone '^Journey - Razirov$'
  # The balloon saying the program runs on lies over the icon for a while.
  wait_until 15 "the balloon to go" no_tray_popup
  click "$tray" 8 8 3
  wait_until 10 "the tray menu" tray_menu_shown
  shot tray-menu
  # The menu opens upwards from the pointer; Exit is its last item.
  xdotool mousemove_relative -- 40 -21
  sleep 0.2
  xdotool click 1
else
  # The tray has no keyboard access under this window manager; a keyboard
  # user brings the window back by starting the program again, and quits
  # from the File menu, which does what the tray's Exit does.
  timeout 20 "$razirov" || die "the second start failed"
  wait_window '^Journey - Razirov$' >/dev/null
  shot reopened-by-second-start
  keys alt+f x
fi
wait_until 30 "the program to end" program_ended
wait "$app_pid" || die "the program's exit code after quitting from the tray: $?"
app_pid=
echo "journey ($mode) passed; screenshots in $out"
