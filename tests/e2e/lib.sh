# Shared by the end-to-end runs. A script sets e2e_binary to the program (and e2e_probe to
# window_probe, e2e_drag_program to drag_source when it uses them), sources this file and runs
# under `set -euo pipefail`. CMakeLists.txt gives every script the three, in that order.
#
# It gives the run a private X server (Xvfb) with a real window manager (openbox), starts the
# real program with a scratch home, finds and measures its windows through the X server, and
# ends everything it started and removes its scratch folder on every way out (success, a failed
# check, an error, Ctrl+C); on a failure it prints the end of every log first.
#
#   e2e_start_display [WxH]           Xvfb on a display of its own choosing, with a screen of WxH
#                                     pixels (1280x800 unless told), then openbox
#   e2e_new_home NAME                 a fresh HOME and XDG folders (no settings, no data)
#   e2e_start_velotrim [ARGS...]      starts the program; sets e2e_pid and e2e_main (its window)
#   e2e_quit_velotrim                 Ctrl+Q to the main window; checks a clean exit
#   e2e_start_demo NAME               `--demo` in a fresh home, the window with the keyboard; sets
#                                     e2e_workspace (the folder of its 8 files)
#   e2e_demo_rename                   renames the previewed batch of a demo run, as the user does
#   e2e_demo_confirm ALERT            Return in its open confirmation; waits for the renamed batch
#   e2e_wait_for_transient SECONDS PARENT [NAME_REGEX]   prints a window kept above PARENT
#   e2e_expect_over CHILD PARENT WHAT CHILD is above PARENT, centred on it, with the keyboard
#   e2e_has_focus WINDOW, e2e_gone WINDOW, e2e_popup, e2e_geometry WINDOW   what the server shows
#   e2e_key KEYS..., e2e_click WINDOW X Y   real input
#   e2e_wait SECONDS COMMAND...       polls until COMMAND succeeds
#   e2e_fail MESSAGE                  ends the run as failed
#
# What the main window shows, read from its pixels (window_probe); boxes are "X Y W H" inside it:
#   e2e_shot NAME                     saves the window's pixels as NAME; prints the file
#   e2e_take_baseline                 the shot the rings are looked for against: no ring showing
#   e2e_press_for KIND KEYS...        presses KEYS, waits for one new violet mark of KIND (ring:
#                                     an outline; patch: anything else) and sets e2e_mark to its box
#   e2e_marks_since SHOT              prints the violet marks new since SHOT, "ring|patch X Y W H"
#   e2e_rings                         prints the box of every ring not in the baseline
#   e2e_no_ring                       whether no ring shows
#   e2e_tab_to_table                  Tab until the ring is on the preview table; sets e2e_table
#                                     and e2e_trail (the box of every ring on the way)
#   e2e_same SHOT X Y W H             whether a region shows what it showed in SHOT
#   e2e_violet X Y W H                prints how many of a region's pixels are the violet
#   e2e_box_* BOX                     a box's left, top, right, bottom and centre
#
# Another program's file drag (drag_source):
#   e2e_start_drag_source FILE...     its window, at the screen's top-left; sets e2e_source
#   e2e_drag_to WINDOW X Y            presses the mouse on it and moves to a point of WINDOW
#   e2e_drop                          releases the mouse; prints the drop action the target chose
#                                     (the source runs on until the run ends)
#   e2e_drop_outlined SHOT            whether the window shows the drop outline, a ring round
#                                     almost all of it, that SHOT did not show
#
# What a screen reader sees (a private accessibility bus, a screen reader's event listener, a
# reader of the tree and of the focus): the block "What a screen reader sees" at the end.
#
# The window and its screen:
#   e2e_frame WINDOW                  "x y width height" of its frame (the window manager's border
#                                     and title bar included), in root coordinates
#   e2e_screen_size                   "width height" of the screen
#   e2e_inside_screen WINDOW          whether its frame lies inside the screen
#   e2e_minimum_size WINDOW           "width height" of the smallest size it lets itself be made
#   e2e_describe_windows              the program's windows, for a message: id, title, parent
#   e2e_start_fresh NAME              a first launch in a fresh home whose tutorial Escape closes;
#                                     sets e2e_photos (a folder of 2 files) and e2e_notes (1 file)
#   e2e_choose KEYS WHAT PATH [TITLE]  KEYS (none when "") open a panel (titled TITLE, a regex)
#                                     over the main window, as e2e_expect_over checks; PATH is
#                                     typed into its name field and Return chooses it
#
# Window ids are decimal, as xdotool prints them. Key presses and clicks are real input events
# (XTEST): they go where the X server and the window manager send them, never to a window named
# by the test, so they prove where the focus is.

e2e_scratch=$(mktemp -d "${TMPDIR:-/tmp}/velotrim-e2e.XXXXXX")
e2e_xvfb=""
e2e_wm=""
e2e_pid=""
e2e_main=""
e2e_failed=""
e2e_helpers=()

e2e_fail() {
  echo "e2e: $*" >&2
  e2e_failed=1
  exit 1
}

e2e_cleanup() {
  local code=$?
  if [ -n "$e2e_failed" ] || [ "$code" -ne 0 ]; then
    local log
    for log in "$e2e_scratch"/*.log "$e2e_scratch"/*/velotrim.log; do
      [ -s "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
    done
  fi
  local pid
  for pid in "${e2e_helpers[@]}" "$e2e_pid" "$e2e_wm" "$e2e_xvfb"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$e2e_scratch"
  return "$code"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# e2e_wait SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
e2e_wait() {
  local tenths=$(($1 * 10))
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

e2e_start_display() {
  local screen=${1:-1280x800}
  # The server writes its display number once it accepts clients, so nothing races another
  # server for a display or connects before it is ready.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$e2e_scratch/display" \
    >/dev/null 2>"$e2e_scratch/xvfb.log" &
  e2e_xvfb=$!
  e2e_wait 10 test -s "$e2e_scratch/display" || e2e_fail "Xvfb did not open a display"
  export DISPLAY=":$(head -n1 "$e2e_scratch/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY XAUTHORITY
  # The window manager gets a home of its own, so that no user configuration changes it.
  (export HOME="$e2e_scratch/wm" XDG_CONFIG_HOME="$e2e_scratch/wm/config"
   mkdir -p "$XDG_CONFIG_HOME"
   exec openbox --sm-disable) >"$e2e_scratch/openbox.log" 2>&1 &
  e2e_wm=$!
  # Ready once it has announced itself on the root window.
  e2e_wait 10 e2e_wm_running || e2e_fail "openbox did not take over the display"
}

e2e_wm_running() {
  kill -0 "$e2e_wm" 2>/dev/null || e2e_fail "openbox exited"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# A fresh home: no settings, no data, nothing left from another run.
e2e_new_home() {
  e2e_home="$e2e_scratch/$1"
  export HOME="$e2e_home/home" XDG_DATA_HOME="$e2e_home/data" XDG_CONFIG_HOME="$e2e_home/config" \
    XDG_CACHE_HOME="$e2e_home/cache" XDG_RUNTIME_DIR="$e2e_home/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

e2e_start_velotrim() {
  [ -n "${e2e_home:-}" ] || e2e_fail "e2e_new_home first"
  "$e2e_binary" "$@" >"$e2e_home/velotrim.log" 2>&1 &
  e2e_pid=$!
  e2e_wait 20 e2e_find_main || e2e_fail "no Velotrim window appeared"
}

e2e_find_main() {
  kill -0 "$e2e_pid" 2>/dev/null || e2e_fail "velotrim exited early"
  local w
  for w in $(e2e_windows); do
    if [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Velotrim ] && ! e2e_transient_for "$w" >/dev/null &&
       ! e2e_override_redirect "$w"; then
      e2e_main=$w
      return 0
    fi
  done
  return 1
}

e2e_quit_velotrim() {
  kill -0 "$e2e_pid" 2>/dev/null || e2e_fail "velotrim died"
  e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window does not have the keyboard before quitting"
  e2e_key ctrl+q
  e2e_wait 10 e2e_exited || e2e_fail "the window did not answer Ctrl+Q"
  wait "$e2e_pid" || e2e_fail "velotrim exited with an error"
  e2e_pid=""
  e2e_main=""
}

e2e_exited() { ! kill -0 "$e2e_pid" 2>/dev/null; }

# e2e_start_demo NAME: starts `velotrim --demo` in a fresh home, with its files and journal
# under that home; the demo shows no tutorial, so the window has the keys from the start.
e2e_start_demo() {
  e2e_new_home "$1"
  export VELOTRIM_DEMO_ROOT=$e2e_home/demo
  e2e_start_velotrim --demo
  e2e_workspace=$(find "$VELOTRIM_DEMO_ROOT" -mindepth 1 -maxdepth 1 -type d ! -name Journal | head -n1)
  [ -n "$e2e_workspace" ] || e2e_fail "no demo workspace was written"
  e2e_wait 10 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keyboard"
}

# The shortcut of "Rename Previewed Files…", then Return in its confirmation; returns once the
# batch is renamed and saved for undo, and the confirmation has closed.
e2e_demo_rename() {
  # Until the preview is ready the shortcut opens nothing: press it until the confirmation is there.
  local alert="" i
  for ((i = 0; i < 40; i++)); do
    e2e_key ctrl+Return
    alert=$(e2e_wait_for_transient 1 "$e2e_main" '^Velotrim$') && break
  done
  [ -n "$alert" ] || e2e_fail "the rename confirmation never appeared"
  e2e_demo_confirm "$alert"
}

# e2e_demo_confirm ALERT: Return in the open rename confirmation of a demo run; returns as
# e2e_demo_rename does.
e2e_demo_confirm() {
  local alert=$1
  e2e_expect_over "$alert" "$e2e_main" "the rename confirmation"
  e2e_key Return
  # The names change before the journal is completed: wait for the batch to be saved for undo.
  e2e_wait 10 e2e_demo_saved_for_undo || e2e_fail "the batch was not renamed and saved for undo"
  e2e_wait 5 e2e_gone "$alert" || e2e_fail "the confirmation stayed open"
}

e2e_demo_saved_for_undo() {
  [ -f "$VELOTRIM_DEMO_ROOT/Journal/undo.json" ] && [ ! -e "$VELOTRIM_DEMO_ROOT/Journal/active.json" ]
}

# Every visible window of the running program, popups included.
e2e_windows() { xdotool search --onlyvisible --pid "$e2e_pid" 2>/dev/null || true; }

# The window that WINDOW is kept above (its WM_TRANSIENT_FOR), in decimal; fails when none.
e2e_transient_for() {
  local parent
  parent=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$parent" ] || return 1
  printf '%d\n' "$parent"
}

# Menus and other popups: windows the window manager does not manage.
e2e_override_redirect() { xwininfo -id "$1" 2>/dev/null | grep -q 'Override Redirect State: yes'; }

# e2e_transient_of PARENT [NAME_REGEX]: prints a visible window of the program that is kept above
# PARENT (and whose title matches); fails when there is none.
e2e_transient_of() {
  local parent=$1 pattern=${2:-.} w
  for w in $(e2e_windows); do
    if [ "$(e2e_transient_for "$w" || true)" = "$parent" ] &&
       xdotool getwindowname "$w" 2>/dev/null | grep -Eq "$pattern"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# e2e_wait_for_transient SECONDS PARENT [NAME_REGEX]: the same, waiting up to SECONDS for it.
e2e_wait_for_transient() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$e2e_pid" 2>/dev/null || e2e_fail "velotrim exited"
    e2e_transient_of "$@" && return 0
    sleep 0.1
  done
  return 1
}

e2e_visible() { xdotool search --onlyvisible --pid "$e2e_pid" 2>/dev/null | grep -qx "$1"; }
e2e_gone() { ! e2e_visible "$1"; }

# A visible popup of the program (an open menu), if any.
e2e_popup() {
  local w
  for w in $(e2e_windows); do
    e2e_override_redirect "$w" && { echo "$w"; return 0; }
  done
  return 1
}

# e2e_geometry WINDOW: "x y width height" of its inside, in root coordinates.
e2e_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                           /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}

# The windows the window manager manages, bottom to top, in decimal.
e2e_stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g' | xargs -n1 printf '%d\n'
}

e2e_above() {
  local child=$1 parent=$2 i=0 at_child="" at_parent="" w
  for w in $(e2e_stacking); do
    [ "$w" = "$child" ] && at_child=$i
    [ "$w" = "$parent" ] && at_parent=$i
    i=$((i + 1))
  done
  [ -n "$at_child" ] && [ -n "$at_parent" ] && [ "$at_child" -gt "$at_parent" ]
}

# Whether WINDOW has the keyboard focus and is the window manager's active window.
e2e_has_focus() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] || return 1
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
  [ -n "$active" ] && [ "$(printf '%d' "$active")" = "$1" ]
}

# The centres of the two windows' insides lie at most TOLERANCE pixels apart on each axis.
e2e_centred() {
  local child=$1 parent=$2 tolerance=${3:-3}
  local cx cy cw ch px py pw ph
  read -r cx cy cw ch < <(e2e_geometry "$child")
  read -r px py pw ph < <(e2e_geometry "$parent")
  local dx=$(((2 * cx + cw) - (2 * px + pw))) dy=$(((2 * cy + ch) - (2 * py + ph)))
  [ "${dx#-}" -le $((2 * tolerance)) ] && [ "${dy#-}" -le $((2 * tolerance)) ]
}

# CHILD is kept above PARENT, stacked above it, centred on it, and has the keyboard focus.
e2e_expect_over() {
  local child=$1 parent=$2 what=$3
  [ "$(e2e_transient_for "$child" || true)" = "$parent" ] || e2e_fail "$what is not a child window of its parent"
  e2e_wait 5 e2e_above "$child" "$parent" ||
    e2e_fail "$what is not above its parent (stacking, bottom to top: $(e2e_stacking | xargs))"
  e2e_wait 5 e2e_centred "$child" "$parent" ||
    e2e_fail "$what is not centred: $(e2e_geometry "$child") over $(e2e_geometry "$parent")"
  e2e_wait 5 e2e_has_focus "$child" ||
    e2e_fail "$what does not have the keyboard focus (it is on $(xdotool getwindowfocus 2>/dev/null || echo none))"
}

e2e_key() { xdotool key --clearmodifiers "$@"; }

# e2e_click WINDOW X Y: a real click at a point of the window's inside.
e2e_click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# --- What the main window shows, read from its pixels ----------------------------------------
#
# The keyboard focus ring and the drop outline are drawn in the palette's violet; window_probe
# finds the violet marks that are new since an earlier shot of the same window and tells the
# outlines (a "ring") from everything else (a "patch": selected text, violet labels). The checks
# look at where the marks are relative to each other, never at fixed positions.

# e2e_shot NAME: saves the main window's pixels in the scratch folder; prints the file.
e2e_shot() {
  local file="$e2e_scratch/$1.png"
  "$e2e_probe" save "$e2e_main" "$file" || e2e_fail "the main window could not be read"
  echo "$file"
}

# The shot that e2e_rings compares with; take it while no ring shows.
e2e_take_baseline() { e2e_baseline=$(e2e_shot baseline); }

e2e_marks_since() { "$e2e_probe" marks "$e2e_main" "$1" || e2e_fail "the main window could not be read"; }
e2e_rings() { e2e_marks_since "$e2e_baseline" | sed -n 's/^ring //p'; }
e2e_no_ring() { [ -z "$(e2e_rings)" ]; }

# e2e_press_for KIND KEYS...: presses KEYS and waits up to 5 s for exactly one violet mark of
# KIND (ring or patch) that was not there just before; sets e2e_mark to its box. Comparing with
# the moment before the keys leaves out the ring they take away.
e2e_press_for() {
  local kind=$1 before found i
  shift
  before=$(e2e_shot before)
  e2e_key "$@"
  for ((i = 0; i < 50; i++)); do
    found=$(e2e_marks_since "$before" | sed -n "s/^$kind //p")
    if [ -n "$found" ] && [ "$(wc -l <<<"$found")" -eq 1 ]; then
      e2e_mark=$found
      return 0
    fi
    sleep 0.1
  done
  echo "e2e: after $*, the new marks were: $(e2e_marks_since "$before" | paste -sd, -)" >&2
  return 1
}

# Tab until the ring is on the preview table, the one control at least 200 pixels wide and high.
e2e_tab_to_table() {
  local i x y w h
  e2e_trail=()
  for ((i = 0; i < 30; i++)); do
    e2e_press_for ring Tab || e2e_fail "Tab showed no focus ring (after ${#e2e_trail[@]} rings)"
    read -r x y w h <<<"$e2e_mark"
    if [ "$w" -ge 200 ] && [ "$h" -ge 200 ]; then
      e2e_table=$e2e_mark
      return 0
    fi
    e2e_trail+=("$e2e_mark")
  done
  e2e_fail "Tab never reached the preview table"
}

# e2e_same SHOT X Y W H: whether the region shows the same pixels as in SHOT.
e2e_same() { "$e2e_probe" same "$e2e_main" "$@"; }
# e2e_violet X Y W H: prints how many of the region's pixels are the violet.
e2e_violet() { "$e2e_probe" violet "$e2e_main" "$@"; }

e2e_box_left() { local x y w h; read -r x y w h <<<"$1"; echo "$x"; }
e2e_box_top() { local x y w h; read -r x y w h <<<"$1"; echo "$y"; }
e2e_box_right() { local x y w h; read -r x y w h <<<"$1"; echo $((x + w)); }
e2e_box_bottom() { local x y w h; read -r x y w h <<<"$1"; echo $((y + h)); }
e2e_box_centre() { local x y w h; read -r x y w h <<<"$1"; echo $((x + w / 2)) $((y + h / 2)); }

# --- Another program's file drag -------------------------------------------------------------

# e2e_start_drag_source FILE...: shows drag_source's window at the screen's top-left, where it
# covers no part of the main window; sets e2e_source.
e2e_start_drag_source() {
  e2e_source_out="$e2e_scratch/drag-source.out"
  "$e2e_drag_program" "$@" >"$e2e_source_out" 2>"$e2e_scratch/drag-source.log" &
  e2e_source_pid=$!
  e2e_helpers+=("$e2e_source_pid")
  e2e_wait 10 e2e_find_source || e2e_fail "the drag source did not open its window"
  xdotool windowmove "$e2e_source" 0 0
  e2e_wait 5 e2e_source_aside || e2e_fail "the drag source could not be moved aside: $(e2e_geometry "$e2e_source")"
}

e2e_find_source() {
  kill -0 "$e2e_source_pid" 2>/dev/null || e2e_fail "the drag source exited"
  e2e_source=$(xdotool search --onlyvisible --pid "$e2e_source_pid" 2>/dev/null | head -n1)
  [ -n "$e2e_source" ]
}

e2e_source_aside() {
  local sx sy sw sh mx my mw mh
  read -r sx sy sw sh < <(e2e_geometry "$e2e_source")
  read -r mx my mw mh < <(e2e_geometry "$e2e_main")
  [ $((sx + sw)) -le "$mx" ] || [ $((sy + sh)) -le "$my" ]
}

# e2e_drag_to WINDOW X Y: presses the mouse in the middle of the drag source, which starts its
# drag, and moves the pointer to the point of WINDOW; the button stays down. The pointer jumps
# there from the source, so that the point is the first and only one WINDOW is told about.
e2e_drag_to() {
  local window=$1 x=$2 y=$3 sx sy sw sh wx wy ww wh
  read -r sx sy sw sh < <(e2e_geometry "$e2e_source")
  read -r wx wy ww wh < <(e2e_geometry "$window")
  xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2)) mousedown 1
  xdotool mousemove $((sx + sw / 2 + 10)) $((sy + sh / 2 + 10))
  xdotool mousemove $((wx + x)) $((wy + y))
}

e2e_drop_outlined() {
  local kind x y w h window_w window_h
  read -r _ _ window_w window_h < <(e2e_geometry "$e2e_main")
  while read -r kind x y w h; do
    [ "$kind" = ring ] && [ $((w * 10)) -ge $((window_w * 9)) ] && [ $((h * 10)) -ge $((window_h * 8)) ] && return 0
  done < <(e2e_marks_since "$1")
  return 1
}

# e2e_drop: releases the mouse; prints the action that the drop target chose ("ignore" if none).
# The drag source keeps running, for the target reads the files' names from it after the drop.
e2e_drop() {
  xdotool mouseup 1
  e2e_wait 10 test -s "$e2e_source_out" || e2e_fail "the drag did not end"
  cat "$e2e_source_out"
}

# --- What a screen reader sees (AT-SPI) -----------------------------------------------------
#
# A private session bus carries the accessibility bus that a desktop starts for assistive
# technology (at-spi-bus-launcher, with the registry at-spi2-registryd on it), switched on as the
# desktop's accessibility setting does; a program started after e2e_start_accessibility joins it
# through Qt's own bridge, as it would on a desktop. atspi_probe.py (beside this file) is the
# client: a listener that registers for events as a screen reader does, and a reader of the tree.
#
#   e2e_start_accessibility       the session bus and the accessibility bus; after e2e_start_display
#   e2e_start_listener            a screen reader's event listener (focus, object, window and key
#                                 events; it consumes no key); returns once the registry has it.
#                                 Sets e2e_listener_log: "focus PID ROLE|NAME|STATES" a line
#   e2e_stop_listener             ends it, so that no client listens any more
#   e2e_a11y_tree                 the program's tree, a line an object, "ROLE|NAME|STATES", two
#                                 spaces of indent a level (a group is the object its members are in)
#   e2e_a11y_focused              the focused object, then its ancestors up to the application
#   e2e_a11y_wait_focused SECONDS PATTERN   waits until the focused object's line matches the
#                                 extended regex PATTERN; prints the whole answer of e2e_a11y_focused
#   e2e_a11y_press_until PATTERN KEYS...   presses KEYS (Tab, say) until the focused object's
#                                 line matches PATTERN, waiting after each press for the focus to
#                                 move; at most 40 presses
#   e2e_announced PATTERN         whether the listener was told of a focus matching PATTERN
#   e2e_a11y_child_of PARENT CHILD   whether the tree on stdin (e2e_a11y_tree's) holds an object
#                                 matching CHILD directly inside one matching PARENT (regexes on
#                                 the lines without their indent)
#
# ROLE and STATES are AT-SPI's own names ("push button", "radio button"; "checked,focused");
# STATES holds only those the checks use (checked, expanded, focused, selected and the like),
# sorted. Start the program after e2e_start_accessibility (Qt looks for the bus at start-up); the
# listener may come before or after it. The focused object is read from the tree, as a reader
# asks for it: the deepest showing object whose state is focused (a list's or table's current
# item counts only while the list or table has the focus, which Qt does not check).

e2e_atspi_probe="$(dirname "${BASH_SOURCE[0]}")/atspi_probe.py"

e2e_start_accessibility() {
  local dir="$e2e_scratch/a11y"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  # A bus of its own configuration: it starts no service on demand, so that only the launcher
  # below provides the accessibility bus, never one from the system's service files.
  cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/session</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/session.conf" --nofork --nopidfile --print-address=3 \
    3>"$dir/session.address" >/dev/null 2>"$e2e_scratch/session-bus.log" &
  e2e_helpers+=($!)
  e2e_wait 10 test -s "$dir/session.address" || e2e_fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/session.address")
  unset AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY NO_AT_BRIDGE
  # The launcher keeps its bus in its runtime folder; the homes that runs switch to keep theirs.
  (export XDG_RUNTIME_DIR="$dir/runtime"
   exec /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1) >"$e2e_scratch/a11y-bus.log" 2>&1 &
  e2e_helpers+=($!)
  e2e_wait 10 e2e_a11y_bus_up || e2e_fail "the accessibility bus did not start"
}

e2e_a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

e2e_start_listener() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || e2e_fail "e2e_start_accessibility first"
  e2e_listener_log="$e2e_scratch/listener.out"
  : >"$e2e_listener_log"
  /usr/bin/python3 "$e2e_atspi_probe" listen "$e2e_listener_log" 2>"$e2e_scratch/listener.log" &
  e2e_listener=$!
  e2e_helpers+=("$e2e_listener")
  e2e_wait 20 grep -qx ready "$e2e_listener_log" || e2e_fail "the event listener did not register"
}

e2e_stop_listener() {
  [ -n "${e2e_listener:-}" ] || return 0
  kill "$e2e_listener" 2>/dev/null || true
  wait "$e2e_listener" 2>/dev/null || true
  e2e_listener=""
}

e2e_a11y_tree() { /usr/bin/python3 "$e2e_atspi_probe" tree "$e2e_pid"; }
e2e_a11y_focused() { /usr/bin/python3 "$e2e_atspi_probe" focused "$e2e_pid"; }

e2e_a11y_wait_focused() {
  local tenths=$(($1 * 10)) pattern=$2 i answer=""
  for ((i = 0; i < tenths; i++)); do
    answer=$(e2e_a11y_focused 2>/dev/null || true)
    if head -n1 <<<"$answer" | grep -Eq -- "$pattern"; then
      echo "$answer"
      return 0
    fi
    sleep 0.1
  done
  echo "e2e: the focused object is not /$pattern/ but: $(head -n1 <<<"$answer")" >&2
  return 1
}

e2e_a11y_focus_line() { e2e_a11y_focused 2>/dev/null | head -n1 || true; }

e2e_a11y_press_until() {
  local pattern=$1 i j before now
  shift
  now=$(e2e_a11y_focus_line)
  for ((i = 0; i < 40; i++)); do
    before=$now
    e2e_key "$@"
    for ((j = 0; j < 20; j++)); do
      now=$(e2e_a11y_focus_line)
      [ "$now" != "$before" ] && break
      sleep 0.1
    done
    grep -Eq -- "$pattern" <<<"$now" && return 0
  done
  e2e_fail "$* never focused /$pattern/ (the focus is on: $now)"
}

e2e_announced() { grep -Eq -- "^focus $e2e_pid ($1)" "$e2e_listener_log"; }

e2e_a11y_child_of() {
  # Through the environment: awk -v would take the regexes' backslashes for escapes.
  e2e_parent=$1 e2e_child=$2 awk '
    BEGIN { parent = ENVIRON["e2e_parent"]; child = ENVIRON["e2e_child"] }
    { match($0, /^ */); depth = RLENGTH / 2; line = substr($0, RLENGTH + 1) }
    depth > 0 && matched[depth - 1] && line ~ child { found = 1 }
    { matched[depth] = line ~ parent }
    END { exit !found }'
}

# --- The window and its screen ------------------------------------------------------------------

e2e_frame() {
  local x y w h left right top bottom
  read -r x y w h < <(e2e_geometry "$1")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  [ -n "$bottom" ] || { echo "$x $y $w $h"; return; }
  echo $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}

e2e_screen_size() { xwininfo -root | awk '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print w, h}'; }

e2e_inside_screen() {
  local x y w h sw sh
  read -r x y w h < <(e2e_frame "$1")
  read -r sw sh < <(e2e_screen_size)
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ]
}

e2e_minimum_size() {
  xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'
}

e2e_describe_windows() {
  local w
  for w in $(e2e_windows); do
    printf '%s "%s" (over %s); ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" "$(e2e_transient_for "$w" || echo none)"
  done
}

e2e_choose() {
  local keys=$1 what=$2 path=$3 title=${4:-.} panel
  [ -z "$keys" ] || e2e_key "$keys"
  panel=$(e2e_wait_for_transient 10 "$e2e_main" "$title") ||
    e2e_fail "$what did not open as a child of the main window: $(e2e_describe_windows)"
  e2e_expect_over "$panel" "$e2e_main" "$what"
  e2e_key ctrl+a
  xdotool type --delay 5 "$path"
  e2e_key Return
  e2e_wait 10 e2e_gone "$panel" || e2e_fail "$what did not close on Return"
}

e2e_start_fresh() {
  e2e_new_home "$1"
  e2e_photos="$e2e_home/files/photos" e2e_notes="$e2e_home/files/notes"
  mkdir -p "$e2e_photos" "$e2e_notes"
  touch "$e2e_photos/a.jpg" "$e2e_photos/b.jpg" "$e2e_notes/todo.txt"
  e2e_start_velotrim
  local tutorial
  tutorial=$(e2e_wait_for_transient 10 "$e2e_main" 'quick tour') || e2e_fail "the first launch showed no tutorial"
  e2e_expect_over "$tutorial" "$e2e_main" "the tutorial"
  e2e_key Escape
  e2e_wait 5 e2e_gone "$tutorial" || e2e_fail "Escape did not close the tutorial"
}
