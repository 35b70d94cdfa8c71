#!/usr/bin/env bash
# A start that cannot be safe: the data folder is a regular file, so the application-support
# folder cannot be made. The error alert ("Velotrim cannot start safely: The folder “data” could
# not be created: Not a directory.") opens above the main window, centred on it, with the
# keyboard; no tutorial opens; Return closes the alert and the main window has the keys again.
set -euo pipefail
e2e_binary=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_new_home start-up-error
rmdir "$XDG_DATA_HOME"
: >"$XDG_DATA_HOME"
e2e_start_velotrim
main=$e2e_main

alert=$(e2e_wait_for_transient 10 "$main" '^Velotrim$') || e2e_fail "the error alert did not open over the main window"
e2e_expect_over "$alert" "$main" "the error alert"
e2e_key Return
e2e_wait 5 e2e_gone "$alert" || e2e_fail "Return did not close the error alert"
sleep 0.5
! e2e_transient_of "$main" >/dev/null || e2e_fail "another window opened after the error alert"
[ -f "$XDG_DATA_HOME" ] || e2e_fail "the data file was replaced"
e2e_quit_velotrim
echo "e2e: the start-up error alert opens over the window, with the keys"
