#!/usr/bin/env bash
# The open panels and the folder-access panel as the user meets them on a fresh start: each one
# opens as the sheets and alerts do, a child of the main window, centred on it, with the keys;
# once it closes, the main window has the keys again. The folder is added through the folder
# panel, then files of another folder through the file panel, which asks for that folder's access.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_new_home panels
photos="$e2e_home/files/photos" notes="$e2e_home/files/notes"
mkdir -p "$photos" "$notes"
touch "$photos/a.jpg" "$photos/b.jpg" "$notes/todo.txt"
e2e_start_velotrim

# The first launch shows the tutorial; Escape closes it.
tutorial=$(e2e_wait_for_transient 10 "$e2e_main" 'quick tour') || e2e_fail "the tutorial did not open"
e2e_expect_over "$tutorial" "$e2e_main" "the tutorial"
e2e_key Escape
e2e_wait 5 e2e_gone "$tutorial" || e2e_fail "Escape did not close the tutorial"
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the tutorial"

e2e_choose ctrl+shift+o "the folder panel" "$photos"
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the folder panel"

# Files of another folder: the file panel, then the access panel for their folder, which opens
# while no window is active yet, right after the file panel.
e2e_choose ctrl+o "the file panel" "$notes/todo.txt"
e2e_choose "" "the folder-access panel" "$notes" '^Allow access to notes'
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the access panel"

e2e_quit_velotrim
echo "e2e: the folder, file and access panels open over the main window, which gets the keys back"
