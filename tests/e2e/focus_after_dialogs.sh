#!/usr/bin/env bash
# After every dialog, sheet and action the keyboard focus is on a control of the main window,
# which is active: the accessibility tree reports a focused control inside the active frame.
# Once without and once with a screen reader's listener, which slows a closing dialog down:
#   - the tutorial of a first launch, closed with Escape;
#   - the folder panel opened by the empty state's "Add folder" button, whose button goes once
#     the folder's files are there;
#   - the file panel opened by its shortcut from the header's "Add files", which an import
#     disables, and the folder-access panel after it;
#   - the rename of a demo batch from the footer's Rename button, which the rename disables.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_accessibility

# expect_focus WHEN [PATTERN]: the main window is active and a control in it is focused (one
# whose line matches PATTERN, when given).
expect_focus() {
  local when=$1 pattern=${2:-.} answer
  e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "$listener: $when, the main window does not have the keys"
  answer=$(e2e_a11y_wait_focused 5 "$pattern") ||
    e2e_fail "$listener: $when, no control /$pattern/ of the window has the keyboard focus"
  grep -q '^ *frame|Velotrim|.*active' <<<"$answer" ||
    e2e_fail "$listener: $when, the focused control is not in the active main window: $answer"
}

for listener in none screen-reader; do
  [ "$listener" = none ] || e2e_start_listener
  e2e_start_fresh "fresh-$listener"
  expect_focus "after the tutorial"

  e2e_a11y_press_until '^push button\|Add folder\|' Tab
  e2e_choose space "the folder panel" "$e2e_photos"
  # The button went with the empty state: the table of the new files takes its place.
  expect_focus "after the first folder" '^table\|'

  e2e_a11y_press_until '^push button\|Add files\|' shift+Tab
  e2e_choose ctrl+o "the file panel" "$e2e_notes/todo.txt"
  e2e_choose "" "the folder-access panel" "$e2e_notes" '^Allow access to notes'
  expect_focus "after the folder-access panel" '^push button\|Add files\|'
  e2e_quit_velotrim

  e2e_start_demo "demo-$listener"
  e2e_a11y_press_until '^push button\|Rename 8 files' shift+Tab
  e2e_key space
  alert=$(e2e_wait_for_transient 10 "$e2e_main" '^Velotrim$') || e2e_fail "$listener: Rename opened no confirmation"
  e2e_demo_confirm "$alert"
  expect_focus "after the rename"
  e2e_quit_velotrim
  e2e_stop_listener
done
echo "e2e: after the tutorial, the panels and a rename the main window has the keys on a control"
