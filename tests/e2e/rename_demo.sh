#!/usr/bin/env bash
# Starts `velotrim --demo` with a scratch home, presses the shortcut of "Rename Previewed Files…"
# and then Return in the confirmation, checks on disk that the demo files got their new names,
# and that the window still answers (it quits on Ctrl+Q).
set -euo pipefail
e2e_binary=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_demo demo
[ -f "$e2e_workspace/Brand direction FINAL.pdf" ] || e2e_fail "demo files missing"

e2e_demo_rename
[ -f "$e2e_workspace/studio-north-001.pdf" ] && [ ! -e "$e2e_workspace/Brand direction FINAL.pdf" ] ||
  { ls -la "$e2e_workspace" >&2; e2e_fail "the demo files were not renamed"; }
[ "$(find "$e2e_workspace" -maxdepth 1 -type f | wc -l)" -eq 8 ] || e2e_fail "the workspace no longer holds 8 files"
[ -z "$(find "$e2e_workspace" -maxdepth 1 -name '.velotrim-*')" ] || e2e_fail "staging names left behind"

# Still responsive: it handles Ctrl+Q and quits cleanly.
e2e_quit_velotrim
echo "e2e: demo files renamed, window responsive"
