#!/usr/bin/env bash
# Files dragged from another program (over the X11 drag protocol) onto a text field of
# `velotrim --demo` are the window's drop, never typed into the field: while they hover over the
# base-name field the window's drop outline shows; the drop asks for access to their folder and
# adds them; the field still shows its text. A rename then proves it from the disk: the dragged
# files are in the batch, and every file gets the name the unchanged base name gives.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
e2e_drag_program=$(realpath "$3")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_demo field-drop
incoming=$e2e_home/incoming
mkdir -p "$incoming"
echo one >"$incoming/one.txt"
echo two >"$incoming/two.txt"
e2e_take_baseline

# The base-name field is the first stop after the preview table: Tab selects its text (violet),
# which shows where it is; Shift+Tab leaves it again, so that no caret blinks in it.
e2e_tab_to_table
e2e_press_for patch Tab || e2e_fail "Tab from the table did not reach the base-name field"
field=$e2e_mark
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab from the base-name field showed no ring"
read -r field_x field_y field_w field_h <<<"$field"
read -r drop_x drop_y < <(e2e_box_centre "$field")
unselected() { [ "$(e2e_violet "$field_x" "$field_y" "$field_w" "$field_h")" -eq 0 ]; }
e2e_wait 5 unselected || e2e_fail "the base-name field kept its text selected"
field_shot=$(e2e_shot field)

# While the files hover over the field, the outline runs round the whole window.
e2e_start_drag_source "$incoming/one.txt" "$incoming/two.txt"
before_drag=$(e2e_shot before-drag)
outlined() { e2e_drop_outlined "$before_drag"; }
not_outlined() { ! outlined; }
e2e_drag_to "$e2e_main" "$drop_x" "$drop_y"
e2e_wait 10 outlined || e2e_fail "the drop outline did not show over the field: $(e2e_marks_since "$before_drag" | paste -sd, -)"
action=$(e2e_drop)
[ "$action" = copy ] || e2e_fail "the window did not take the drop (the drag source reports: $action)"
e2e_wait 5 not_outlined || e2e_fail "the drop outline stayed after the drop"

# Files from a folder not chosen in a panel: access to it is asked for first.
panel=$(e2e_wait_for_transient 10 "$e2e_main" '^Allow access to incoming') ||
  e2e_fail "the drop did not ask for access to the dragged files' folder"
e2e_wait 5 e2e_has_focus "$panel" || e2e_fail "the folder-access panel does not have the keyboard"
# Return chooses the folder the panel shows, once it has read it.
for _ in $(seq 1 20); do
  e2e_has_focus "$panel" && e2e_key Return
  e2e_wait 1 e2e_gone "$panel" && break
done
e2e_gone "$panel" || e2e_fail "Return did not allow the folder"

# The field shows its text as before (with the pointer away from it).
xdotool mousemove 0 0
e2e_wait 5 e2e_same "$field_shot" "$field_x" "$field_y" "$field_w" "$field_h" ||
  e2e_fail "the base-name field shows something else after the drop"

e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keyboard back"
e2e_demo_rename
named() { find "$@" -maxdepth 1 -type f -regextype posix-extended -regex '.*/studio-north-[0-9]{3}\.[a-z]+' | wc -l; }
others() { find "$@" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/studio-north-[0-9]{3}\.[a-z]+' | wc -l; }
[ "$(named "$incoming")" -eq 2 ] && [ "$(others "$incoming")" -eq 0 ] &&
  [ "$(named "$e2e_workspace")" -eq 8 ] && [ "$(others "$e2e_workspace")" -eq 0 ] || {
  ls -la "$incoming" "$e2e_workspace" >&2
  e2e_fail "the batch was not the 8 demo files and the 2 dropped ones, all named by the base name"
}
e2e_quit_velotrim
echo "e2e: files dragged onto a text field are added to the batch; the field keeps its text"
