#!/usr/bin/env bash
# Keys where a keyboard user meets them, read back through the accessibility tree:
#   - the Edit menu opened with Alt+E sees the selection of the focused base-name field: its
#     first item that can act is Cut, Copy copies, and the copy pasted into the prefix field
#     reaches the names on disk;
#   - in the spreadsheet editor's text, after the rename, Tab types a tab and the focus stays; Ctrl+Tab moves it on
#     and Ctrl+Shift+Tab back, and the plain Tab and Shift+Tab of the controls there return;
#   - in the tutorial the focus is on the button Return presses: the first page's action, the
#     undo page's "Undo sample rename" after a rename confirmed from the project-name field, and
#     Back once Tab has moved there.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_accessibility
e2e_start_demo keys

# The Edit menu from the keyboard, over a selection.
e2e_a11y_press_until '^text\|Base Name\|' Tab
e2e_key ctrl+a
e2e_key alt+e
e2e_a11y_wait_focused 5 '^menu item\|Cut\|' >/dev/null ||
  e2e_fail "Alt+E over selected text did not open the Edit menu at Cut"
e2e_key Down
e2e_a11y_wait_focused 5 '^menu item\|Copy\|' >/dev/null || e2e_fail "Down from Cut skipped Copy: the menu does not see the selection"
e2e_key Return
e2e_a11y_wait_focused 5 '^text\|Base Name\|' >/dev/null || e2e_fail "the menu did not give the keys back to the field"
e2e_a11y_press_until '^text\|Prefix\|' Tab
e2e_key ctrl+v

# The prefix holds the copied base name: every new name has it twice.
e2e_demo_rename
[ "$(find "$e2e_workspace" -maxdepth 1 -type f -name 'studio-north*studio-north*' | wc -l)" -eq 8 ] || {
  ls -la "$e2e_workspace" >&2
  e2e_fail "the base name copied through the Edit menu did not reach the prefix"
}

# The spreadsheet editor's text keeps Tab and lets the focus go with Ctrl+Tab.
e2e_key ctrl+shift+m
editor=$(e2e_wait_for_transient 10 "$e2e_main" 'spreadsheet') || e2e_fail "the spreadsheet editor did not open"
# The tree reports the text's viewport focused, inside the text.
text='^text\|Spreadsheet mapping text\|.*focused'
in_text() {
  local answer
  answer=$(e2e_a11y_focused 2>/dev/null || true)
  head -n2 <<<"$answer" | grep -Eq -- "$text"
}
e2e_wait 5 in_text || e2e_fail "the spreadsheet text does not have the focus: $(e2e_a11y_focus_line)"
e2e_key Tab
sleep 0.3
in_text || e2e_fail "Tab in the spreadsheet text moved the focus to: $(e2e_a11y_focus_line)"
for way in next previous; do
  if [ "$way" = next ]; then e2e_key ctrl+Tab; else e2e_key ctrl+shift+Tab; fi
  e2e_a11y_wait_focused 5 '^(push button|combo box|check box|link)\|' >/dev/null ||
    e2e_fail "Ctrl+Tab to the $way control left the focus on: $(e2e_a11y_focus_line)"
  if [ "$way" = next ]; then e2e_key shift+Tab; else e2e_key Tab; fi
  e2e_wait 5 in_text || e2e_fail "the $way control is not next to the spreadsheet text"
done
e2e_key Escape
e2e_wait 5 e2e_gone "$editor" || e2e_fail "Escape did not close the spreadsheet editor"

e2e_quit_velotrim

# The tutorial of a first launch.
e2e_new_home tutorial
e2e_start_velotrim
tutorial=$(e2e_wait_for_transient 10 "$e2e_main" 'quick tour') || e2e_fail "the tutorial did not open"
e2e_a11y_wait_focused 5 '^push button\|Try sample files\|' >/dev/null || e2e_fail "the tutorial opened without the focus on its action"
e2e_key Return
e2e_a11y_wait_focused 5 '^push button\|Rename sample files\|' >/dev/null || e2e_fail "Return did not turn to the preview page"
e2e_a11y_press_until '^text\|' Tab
e2e_key Return
alert=$(e2e_wait_for_transient 10 "$tutorial") || e2e_fail "Return in the project name field did not ask to rename the samples"
e2e_expect_over "$alert" "$tutorial" "the sample rename confirmation"
e2e_key Return
e2e_wait 5 e2e_gone "$alert" || e2e_fail "Return did not confirm the sample rename"
e2e_a11y_wait_focused 5 '^push button\|Undo sample rename\|' >/dev/null ||
  e2e_fail "on the undo page the focus is not on Undo sample rename, which Return presses"
e2e_key Return
e2e_a11y_wait_focused 5 '^push button\|Continue\|' >/dev/null || e2e_fail "Return did not undo the sample rename"
e2e_a11y_press_until '^push button\|Back\|' shift+Tab
e2e_key Return
e2e_a11y_wait_focused 5 '^push button\|Back\|' >/dev/null || e2e_fail "Return on Back moved the focus"
e2e_key Tab
e2e_a11y_wait_focused 5 '^push button\|Rename sample files\|' >/dev/null || e2e_fail "Return on Back did not go back to the preview page"
e2e_key Escape
e2e_wait 5 e2e_gone "$tutorial" || e2e_fail "Escape did not close the tutorial"
e2e_quit_velotrim
echo "e2e: the Edit menu sees the selection from the keyboard, Ctrl+Tab leaves the spreadsheet text, Return acts where the focus is"
