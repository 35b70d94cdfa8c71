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
e2e_start_fresh panels
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the tutorial"

e2e_choose ctrl+shift+o "the folder panel" "$e2e_photos"
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the folder panel"

# Files of another folder: the file panel, then the access panel for their folder, which opens
# while no window is active yet, right after the file panel.
e2e_choose ctrl+o "the file panel" "$e2e_notes/todo.txt"
e2e_choose "" "the folder-access panel" "$e2e_notes" '^Allow access to notes'
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keys back from the access panel"

e2e_quit_velotrim
echo "e2e: the folder, file and access panels open over the main window, which gets the keys back"
