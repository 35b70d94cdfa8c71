#!/usr/bin/env bash
# The preview table of `velotrim --demo` (8 files) as a keyboard user meets it. Tab and Shift+Tab
# enter and leave it in one press, and select nothing: Delete there then removes no file from the
# batch. While it has the keys, its current row is outlined, the first one when Tab enters it. With a row chosen by a click, End goes to the last row and Home to the first: Delete
# removes just the row they chose. Delete takes files out of the batch only, so the batch is read
# through a rename at the end: exactly the files left in the batch get their new names on disk.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_demo preview-table
e2e_take_baseline

e2e_tab_to_table
table=$e2e_table
read -r table_x table_y table_w table_h <<<"$table"
# The rows the table shows: those with a new name, which is violet. Rows are 39 pixels high under
# a 28-pixel header; the ring, when it shows, runs just inside the table's edges.
shown_rows() {
  local top count=0
  for ((top = table_y + 28; top + 39 <= table_y + table_h - 4; top += 39)); do
    [ "$(e2e_violet $((table_x + 4)) "$top" $((table_w - 8)) 39)" -ge 20 ] && count=$((count + 1))
  done
  echo "$count"
}
rows_are() { [ "$(shown_rows)" -eq "$1" ]; }
e2e_wait 10 rows_are 8 || e2e_fail "the table does not show the 8 rows of the demo: $(shown_rows)"
focused=$(e2e_shot table-focused)
e2e_key Delete

# Tab leaves the table in one press, for the inspector's first field: the base name, which shows
# the ring like every other control.
e2e_press_for ring Tab || e2e_fail "Tab from the table did not reach the base-name field"
field=$e2e_mark
[ "$(e2e_box_left "$field")" -ge "$(e2e_box_right "$table")" ] ||
  e2e_fail "Tab from the table went to $field, not to the inspector beside it ($table)"
[ "$(e2e_rings)" = "$field" ] || e2e_fail "other rings show after Tab left the table: $(e2e_rings | paste -sd, -)"
# The first row showed the keyboard's place while the table had the keys, and only the first:
# the other rows look as they do now that the table has let the keys go.
row_box() { echo $((table_x + 6)) $((table_y + 28 + $1 * 39)) $((table_w - 12)) 39; }
! e2e_same "$focused" $(row_box 0) || e2e_fail "entering the table showed no current row"
for ((row = 1; row < 8; row++)); do
  e2e_same "$focused" $(row_box $row) || e2e_fail "row $((row + 1)) looked current too as Tab entered the table"
done

# Shift+Tab comes back in one press, and leaves backward in one more.
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab from the base-name field showed no ring"
[ "$e2e_mark" = "$table" ] || e2e_fail "Shift+Tab from the base-name field went to $e2e_mark, not the table ($table)"
e2e_key Delete
e2e_press_for ring shift+Tab || e2e_fail "Shift+Tab from the table showed no ring"
[ "$e2e_mark" != "$table" ] || e2e_fail "Shift+Tab did not leave the table"
e2e_press_for ring Tab || e2e_fail "Tab back to the table showed no ring"
[ "$e2e_mark" = "$table" ] || e2e_fail "Tab went to $e2e_mark, not back to the table ($table)"
e2e_key Delete

# A click on the third row (rows are 39 pixels high under a 28-pixel header) chooses it; End
# chooses the last row instead, and Delete removes it. Home then chooses the first row, Down the
# second, and Delete removes that one.
e2e_click "$e2e_main" $((table_x + 60)) $((table_y + 28 + 2 * 39 + 19))
e2e_key End
e2e_key Delete
# The rows change once the preview has been computed again; the keys wait for them.
e2e_wait 10 rows_are 7 || e2e_fail "End and Delete did not remove one row: $(shown_rows) shown"
e2e_key Home
e2e_key Down
e2e_key Delete
e2e_wait 10 rows_are 6 || e2e_fail "Home, Down and Delete did not remove one row: $(shown_rows) shown"

e2e_demo_rename
kept=$(cd "$e2e_workspace" && find . -maxdepth 1 -type f ! -name 'studio-north-*' -printf '%f\n' | LC_ALL=C sort | paste -sd'|' -)
renamed=$(find "$e2e_workspace" -maxdepth 1 -type f -name 'studio-north-*' | wc -l)
[ "$kept" = "Presentation v12.pdf|brandmark-v6.svg" ] && [ "$renamed" -eq 6 ] || {
  ls -la "$e2e_workspace" >&2
  e2e_fail "the batch did not hold the 6 files expected: kept $kept, $renamed renamed"
}
e2e_quit_velotrim
echo "e2e: Tab and Shift+Tab pass the table in one press and select nothing; Home and End reach its ends"
