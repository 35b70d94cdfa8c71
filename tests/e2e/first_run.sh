#!/usr/bin/env bash
# First run, with no settings yet: the tutorial opens above the main window, centred on it, with
# the keyboard; Return and Escape reach it and its own alert; once it has closed, the main window
# takes keys and clicks again, and the next start shows no tutorial.
set -euo pipefail
e2e_binary=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_new_home first-run
e2e_start_velotrim
main=$e2e_main

tutorial=$(e2e_wait_for_transient 10 "$main" '^A quick tour of Velotrim') ||
  e2e_fail "the tutorial did not open over the main window"
e2e_expect_over "$tutorial" "$main" "the tutorial"

# Return moves from the welcome page to the practice preview, Return there asks for confirmation.
e2e_key Return
e2e_key Return
confirm=$(e2e_wait_for_transient 10 "$tutorial" '^Rename these 3 sample files') ||
  e2e_fail "Return did not reach the tutorial"
e2e_expect_over "$confirm" "$tutorial" "the tutorial's confirmation"
# Escape cancels it, and the tutorial has the keys again; Escape there skips the tutorial.
e2e_key Escape
e2e_wait 5 e2e_gone "$confirm" || e2e_fail "Escape did not cancel the tutorial's confirmation"
e2e_wait 5 e2e_has_focus "$tutorial" || e2e_fail "the tutorial did not get the keyboard back"
e2e_key Escape
e2e_wait 5 e2e_gone "$tutorial" || e2e_fail "Escape did not close the tutorial"
grep -qx 'hasSeenTutorial=true' "$XDG_CONFIG_HOME/Velotrim.conf" || e2e_fail "the tutorial was not recorded as seen"

# The main window has the keys: the shortcut of "Edit Spreadsheet…" opens its sheet over it.
e2e_wait 5 e2e_has_focus "$main" || e2e_fail "the main window did not get the keyboard back"
e2e_key ctrl+shift+m
editor=$(e2e_wait_for_transient 10 "$main" '^Names from your spreadsheet') ||
  e2e_fail "the main window did not take the key"
e2e_expect_over "$editor" "$main" "the spreadsheet editor"
e2e_key Escape
e2e_wait 5 e2e_gone "$editor" || e2e_fail "Escape did not close the spreadsheet editor"

# And the clicks: a click on "File" in the menu bar opens the menu.
e2e_wait 5 e2e_has_focus "$main" || e2e_fail "the main window did not get the keyboard back"
e2e_click "$main" 20 10
e2e_wait 5 e2e_popup >/dev/null || e2e_fail "the main window did not take the click"
menu=$(e2e_popup)
e2e_key Escape
e2e_wait 5 e2e_gone "$menu" || e2e_fail "Escape did not close the menu"
e2e_quit_velotrim

# Seen once, the tutorial stays closed at the next start.
e2e_start_velotrim
sleep 1
! e2e_transient_of "$e2e_main" >/dev/null || e2e_fail "the tutorial opened again"
e2e_quit_velotrim
echo "e2e: first run shows the tutorial over the window, with the keys; the window answers after it"
