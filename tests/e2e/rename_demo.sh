#!/usr/bin/env bash
# Starts `velotrim --demo` with a scratch home, presses the shortcut of "Rename Previewed Files…"
# and then Return in the confirmation, checks on disk that the demo files got their new names,
# and that the window still answers (it quits on Ctrl+Q).
set -euo pipefail
e2e_binary=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_new_home demo
export VELOTRIM_DEMO_ROOT=$e2e_home/demo
e2e_start_velotrim --demo

workspace=$(find "$VELOTRIM_DEMO_ROOT" -mindepth 1 -maxdepth 1 -type d ! -name Journal | head -n1)
[ -n "$workspace" ] || e2e_fail "no demo workspace was written"
[ -f "$workspace/Brand direction FINAL.pdf" ] || e2e_fail "demo files missing"

renamed() { [ -f "$workspace/studio-north-001.pdf" ] && [ ! -e "$workspace/Brand direction FINAL.pdf" ]; }
saved_for_undo() {
  [ -f "$VELOTRIM_DEMO_ROOT/Journal/undo.json" ] && [ ! -e "$VELOTRIM_DEMO_ROOT/Journal/active.json" ]
}

# The demo shows no tutorial: the window has the keys from the start.
e2e_wait 10 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keyboard"

# Until the preview is ready the shortcut opens nothing: press it until the confirmation is there.
alert=""
for _ in $(seq 1 40); do
  e2e_key ctrl+Return
  alert=$(e2e_wait_for_transient 1 "$e2e_main" '^Velotrim$') && break
done
[ -n "$alert" ] || e2e_fail "the rename confirmation never appeared"
e2e_expect_over "$alert" "$e2e_main" "the rename confirmation"
e2e_key Return

e2e_wait 10 renamed || { ls -la "$workspace" >&2; e2e_fail "the demo files were not renamed"; }
# The names change before the journal is completed: wait for the batch to be saved for undo.
e2e_wait 5 saved_for_undo || e2e_fail "the batch was not saved for undo"
[ "$(find "$workspace" -maxdepth 1 -type f | wc -l)" -eq 8 ] || e2e_fail "the workspace no longer holds 8 files"
[ -z "$(find "$workspace" -maxdepth 1 -name '.velotrim-*')" ] || e2e_fail "staging names left behind"

# Still responsive: it handles Ctrl+Q and quits cleanly.
e2e_wait 5 e2e_gone "$alert" || e2e_fail "the confirmation stayed open"
e2e_quit_velotrim
echo "e2e: demo files renamed, window responsive"
