#!/usr/bin/env bash
# Visible keyboard focus, seen from outside the program in `velotrim --demo`: no ring while the
# focus was not moved by the keyboard; each Tab and Shift+Tab puts the violet ring around the
# next control, in reading order (header, sidebar, preview, inspector, footer); a click on the
# focused preview table takes the ring away; the keyboard brings it back around the same table.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_demo focus-ring

e2e_take_baseline

# Shift+Tab from the first control goes round to the last ones, in the footer along the bottom;
# the first ring above that row is on the inspector's last control.
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab showed no focus ring"
last=$e2e_mark
footer_top=$(e2e_box_top "$last") footer_bottom=$(e2e_box_bottom "$last")
back=1
while :; do
  e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab showed no focus ring (after $back)"
  back=$((back + 1))
  read -r _ centre_y < <(e2e_box_centre "$e2e_mark")
  [ "$centre_y" -ge "$footer_top" ] && [ "$centre_y" -le "$footer_bottom" ] || break
  [ "$back" -lt 6 ] || e2e_fail "the footer row holds more than 5 stops"
done
inspector_last=$e2e_mark
[ "$(e2e_box_bottom "$inspector_last")" -le "$footer_top" ] ||
  e2e_fail "the stop before the footer ($inspector_last) is not above it ($last)"

# Forward again: back to the last stop, then round to the header.
for ((i = 1; i < back; i++)); do
  e2e_press_for ring Tab || e2e_fail "Tab showed no focus ring on the way back to the footer"
done
[ "$e2e_mark" = "$last" ] || e2e_fail "Tab did not come back to the last stop: $e2e_mark, not $last"
e2e_press_for ring Tab || e2e_fail "Tab from the last stop showed no focus ring"
header=$e2e_mark
# The window gave this first control the focus when it was activated, without a ring: the shot
# taken before any key shows none around it.
e2e_rings | grep -qx "$header" || e2e_fail "the first control showed its ring before any key was pressed"

# On to the preview table: first the sidebar, top to bottom, then the preview card's own controls.
e2e_tab_to_table
table=$e2e_table
table_left=$(e2e_box_left "$table") table_right=$(e2e_box_right "$table")
table_top=$(e2e_box_top "$table") table_bottom=$(e2e_box_bottom "$table")
sidebar=0 previous_top=-1 in_preview=""
for ring in "${e2e_trail[@]}"; do
  read -r centre_x _ < <(e2e_box_centre "$ring")
  top=$(e2e_box_top "$ring")
  if [ "$centre_x" -lt "$table_left" ] && [ -z "$in_preview" ]; then
    [ "$top" -gt "$previous_top" ] || e2e_fail "the sidebar is not walked top to bottom: ${e2e_trail[*]}"
    previous_top=$top
    sidebar=$((sidebar + 1))
  elif [ "$centre_x" -ge "$table_left" ] && [ "$centre_x" -le "$table_right" ]; then
    in_preview=1
  else
    e2e_fail "a stop between the sidebar and the table is elsewhere: $ring (table $table)"
  fi
done
[ "$sidebar" -ge 3 ] || e2e_fail "Tab passed only $sidebar sidebar controls: ${e2e_trail[*]}"
[ "$(e2e_box_bottom "$header")" -le "$(e2e_box_top "${e2e_trail[0]}")" ] &&
  [ "$(e2e_box_bottom "$header")" -le "$table_top" ] ||
  e2e_fail "the first stop ($header) is not in the header above the sidebar and the table"
[ "$footer_top" -ge "$table_bottom" ] || e2e_fail "the last stop ($last) is not below the preview ($table)"
[ "$(e2e_box_left "$inspector_last")" -ge "$table_right" ] ||
  e2e_fail "the stop before the footer ($inspector_last) is not in the inspector beside the preview ($table)"

# A click on a row of the focused table: the focus stays there, the ring goes. The rows are 39
# pixels high under a 28-pixel header; the click is in the second one.
e2e_click "$e2e_main" $((table_left + 60)) $((table_top + 28 + 39 + 19))
e2e_wait 5 e2e_no_ring || e2e_fail "the focus ring still shows after a click: $(e2e_rings | paste -sd, -)"

# The keyboard brings it back: Tab moves it on, Shift+Tab returns it around the table.
e2e_press_for ring Tab || e2e_fail "Tab after the click showed no focus ring"
[ "$e2e_mark" != "$table" ] || e2e_fail "Tab did not leave the table"
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab showed no focus ring"
[ "$e2e_mark" = "$table" ] || e2e_fail "Shift+Tab put the ring on $e2e_mark, not around the table ($table)"

e2e_quit_velotrim
echo "e2e: the focus ring follows Tab in reading order and goes at a click"
