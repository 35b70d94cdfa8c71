#!/usr/bin/env bash
# The window on a screen of SCREEN (WxH) pixels with its text at SCALE percent: it opens with its
# frame inside the screen, lets itself be made no larger a minimum than the screen holds, shows
# the footer's Rename button, and a real click on that button renames the demo batch on disk. At
# 100 % it keeps its default 1000 × 680 and its minimum of 900 × 600 (the menu bar added). The
# largest sheet, the spreadsheet editor, opens inside the screen too.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$2
screen=$4 scale=$5
source "$(dirname "$0")/lib.sh"

e2e_start_display "$screen"
# Qt's text and layout scale follow the font resolution: 96 is 100 %.
export QT_FONT_DPI=$((96 * scale / 100))
e2e_start_demo "fits-$screen-$scale"

e2e_wait 5 e2e_inside_screen "$e2e_main" ||
  e2e_fail "the window's frame $(e2e_frame "$e2e_main") is not inside the $(e2e_screen_size) screen"
read -r x y w h < <(e2e_frame "$e2e_main")
read -r inner_x inner_y width height < <(e2e_geometry "$e2e_main")
read -r min_w min_h < <(e2e_minimum_size "$e2e_main")
read -r screen_w screen_h < <(e2e_screen_size)
[ -n "$min_h" ] || e2e_fail "the window gives no minimum size"
# The frame around a window of its minimum size fits the screen too.
[ $((min_w + w - width)) -le "$screen_w" ] && [ $((min_h + h - height)) -le "$screen_h" ] ||
  e2e_fail "a minimum of $min_w x $min_h does not fit a $screen_w x $screen_h screen with the frame"
if [ "$scale" -eq 100 ]; then
  [ "$width $height" = "1000 680" ] || e2e_fail "at 100 % the window opened at $width x $height, not 1000 x 680"
  [ "$min_w" -eq 900 ] && [ "$min_h" -ge 600 ] && [ "$min_h" -le 640 ] ||
    e2e_fail "at 100 % the minimum is $min_w x $min_h, not 900 x 600 and the menu bar"
fi

# The last control in the Tab order is the footer's Rename button; the ring shows where it is.
e2e_take_baseline
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab showed no focus ring"
button=$e2e_mark
[ "$(e2e_box_bottom "$button")" -le "$height" ] && [ "$(e2e_box_right "$button")" -le "$width" ] &&
  [ "$(e2e_box_top "$button")" -ge $((height * 3 / 4)) ] ||
  e2e_fail "the last control ($button) is not in the window's footer ($width x $height)"

# A click on it, once the preview is ready, asks for the confirmation.
read -r cx cy < <(e2e_box_centre "$button")
alert=""
for ((i = 0; i < 40; i++)); do
  e2e_click "$e2e_main" "$cx" "$cy"
  alert=$(e2e_wait_for_transient 1 "$e2e_main" '^Velotrim$') && break
done
[ -n "$alert" ] || e2e_fail "a click on the Rename button ($button) opened no confirmation"
e2e_demo_confirm "$alert"
[ -f "$e2e_workspace/studio-north-001.pdf" ] || { ls -la "$e2e_workspace" >&2; e2e_fail "the demo files were not renamed"; }

# Compact Window keeps it inside the screen too.
e2e_key ctrl+alt+0
sleep 0.5
e2e_wait 5 e2e_inside_screen "$e2e_main" ||
  e2e_fail "after Compact Window the frame $(e2e_frame "$e2e_main") is not inside the $(e2e_screen_size) screen"

e2e_key ctrl+shift+m
editor=$(e2e_wait_for_transient 10 "$e2e_main" 'spreadsheet') || e2e_fail "the spreadsheet editor did not open"
e2e_wait 5 e2e_inside_screen "$editor" ||
  e2e_fail "the spreadsheet editor's frame $(e2e_frame "$editor") is not inside the $(e2e_screen_size) screen"
e2e_wait 5 e2e_has_focus "$editor" || e2e_fail "the spreadsheet editor does not have the keys"
e2e_key Escape
e2e_wait 5 e2e_gone "$editor" || e2e_fail "Escape did not close the spreadsheet editor"

e2e_quit_velotrim
echo "e2e: $screen at $scale %: frame $x $y $w $h, minimum $min_w x $min_h, renamed by a click"
