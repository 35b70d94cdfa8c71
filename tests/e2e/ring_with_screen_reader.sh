#!/usr/bin/env bash
# The keyboard focus ring while a screen reader runs, as low-vision users run both: with the
# accessibility bus up, and once without and once with a client that listens for events as a
# screen reader does, Tab puts the one violet ring around each control that the accessibility
# tree reports as focused; a click takes it away.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_accessibility

# The controls Tab is pressed to, in reading order: "ROLE|NAME" as the accessibility tree has them.
controls=("text|Base Name" "combo box|Letter case")

for listener in none screen-reader; do
  [ "$listener" = none ] || e2e_start_listener
  e2e_start_demo "ring-$listener"
  e2e_take_baseline
  for control in "${controls[@]}"; do
    e2e_a11y_press_until "^$control\|" Tab
    e2e_wait 5 test -n "$(e2e_rings)" || e2e_fail "$listener: no focus ring shows around $control"
    [ "$(e2e_rings | wc -l)" -eq 1 ] || e2e_fail "$listener: more than one ring shows: $(e2e_rings | paste -sd, -)"
  done
  ring=$(e2e_rings)
  # A click in the ring's middle keeps the focus there and takes the ring away.
  read -r x y < <(e2e_box_centre "$ring")
  e2e_click "$e2e_main" "$x" "$y"
  e2e_key Escape
  e2e_wait 5 e2e_no_ring || e2e_fail "$listener: the ring still shows after a click: $(e2e_rings | paste -sd, -)"
  if [ "$listener" != none ]; then
    e2e_announced "combo box\|Letter case\|" || e2e_fail "the listener was not told of the focus on the letter-case picker"
  fi
  e2e_quit_velotrim
  e2e_stop_listener
done
echo "e2e: the focus ring follows Tab with and without a screen reader listening"
