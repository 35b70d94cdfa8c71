#!/usr/bin/env bash
# `velotrim --demo` as a screen reader meets it, through AT-SPI with a listener registered as a
# screen reader registers: each control is read with the role of what it does, and each popover
# that the keyboard opens (the import details after a dropped folder, the Windows check, the
# conflicts) takes the focus inside a dialog named by its title, is announced, and gives the focus
# back to its button when Escape or a click elsewhere closes it.
set -euo pipefail
e2e_binary=$(realpath "$1")
e2e_probe=$(realpath "$2")
e2e_drag_program=$(realpath "$3")
source "$(dirname "$0")/lib.sh"

e2e_start_display
e2e_start_accessibility
e2e_start_listener
e2e_start_demo screen-reader

# has_children TREE ENTRY...: each entry "PARENT > CHILD" (patterns of the lines that
# e2e_a11y_tree prints) is in the tree, the child directly inside the parent.
has_children() {
  local tree=$1 entry
  shift
  for entry in "$@"; do
    e2e_a11y_child_of "^${entry%% > *}" "^${entry#* > }" <<<"$tree" ||
      e2e_fail "the tree has no /${entry#* > }/ in /${entry%% > *}/"
  done
}

tree=$(e2e_a11y_tree)
has_children "$tree" \
  "panel\|Separators\| > radio button\|Keep original separators\|" \
  "panel\|Separators\| > radio button\|Hyphens\|checked" \
  "panel\|Separators\| > radio button\|Space\|" \
  "filler\| > push button\|How it works\|collapsed,expandable" \
  "table\|Filename preview\| > table column header\|Status\|"
! grep -Eq '^ *check box\|(Keep original separators|Hyphens|Underscores|Space|How it works)\|' <<<"$tree" ||
  e2e_fail "a single choice or a disclosure is still read as a check box"

# The tutorial's own: its naming method, its progress and its guide link.
e2e_a11y_press_until '^push button\|Quick tutorial\|' Tab
e2e_key space
e2e_a11y_wait_focused 10 '' | grep -Eq '^dialog\|' || e2e_fail "the tutorial did not take the focus"
has_children "$(e2e_a11y_tree)" \
  "panel\|Naming method\| > radio button\|Naming rules\|checked" \
  "panel\|Naming method\| > radio button\|Spreadsheet\|" \
  "filler\| > label\|Tutorial step 1 of 4\|" \
  "filler\| > link\|Full guide ↗\|"
e2e_key Escape
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the tutorial did not close"

# A folder dropped on the window, whose subfolder the import skips: the notice gets its details.
incoming=$e2e_home/incoming
mkdir -p "$incoming/Sub"
echo one >"$incoming/one.txt"
e2e_start_drag_source "$incoming"
before_drag=$(e2e_shot before-drag)
read -r _ _ width height < <(e2e_geometry "$e2e_main")
e2e_drag_to "$e2e_main" $((width / 2)) $((height / 2))
e2e_wait 10 e2e_drop_outlined "$before_drag" || e2e_fail "the window did not offer to take the dragged folder"
[ "$(e2e_drop)" = copy ] || e2e_fail "the window did not take the dropped folder"
panel=$(e2e_wait_for_transient 10 "$e2e_main" '^Allow access') || e2e_fail "the drop did not ask for access"
e2e_wait 5 e2e_has_focus "$panel" || e2e_fail "the folder-access panel does not have the keyboard"
e2e_key Return
e2e_wait 5 e2e_has_focus "$e2e_main" || e2e_fail "the main window did not get the keyboard back"
xdotool mousemove 0 0

# Popovers: "BUTTON | DIALOG | CLOSED BY" (the button's pattern, the dialog's name, the way out).
popovers=(
  "push button\|Details\||Import details|Escape"
  "push button\|Details\||Import details|click"
  "push button\|About Windows filename checks\||Windows filename checks|Escape"
  "push button\|About Windows filename checks\||Windows filename checks|click"
  "push button\|Review [0-9]+ conflicts\||Resolve conflicts before renaming|Escape"
  "push button\|Review [0-9]+ conflicts\||Resolve conflicts before renaming|click"
)
for entry in "${popovers[@]}"; do
  IFS='|' read -r role name _ dialog closing <<<"$entry"
  button="^$role|$name|"
  if [[ $dialog == Resolve* ]] && [ -z "${conflicting:-}" ]; then
    # With the sequence off, several files get the same name: the summary offers the conflicts.
    e2e_a11y_press_until '^check box\|Add a sequence\|' Tab
    e2e_key space
    conflicting=1
  fi
  e2e_a11y_press_until "$button" Tab
  : >"$e2e_listener_log"
  e2e_key space
  focus=$(e2e_a11y_wait_focused 5 '') || e2e_fail "no focus after opening $dialog"
  grep -Eq "^dialog\|$dialog\|" <<<"$focus" ||
    e2e_fail "the focus is not inside the dialog \"$dialog\": $(paste -sd' <' - <<<"$focus")"
  # Its ancestors lead through the button it hangs from.
  grep -Eq "$button" <<<"$focus" || e2e_fail "\"$dialog\" is not inside its button: $(paste -sd' <' - <<<"$focus")"
  e2e_wait 5 e2e_announced "$(head -n1 <<<"$focus" | sed 's/[][\\.*^$|+?(){}]/\\&/g')" ||
    e2e_fail "the listener was not told of the focus in \"$dialog\": $(cat "$e2e_listener_log")"
  if [ "$closing" = Escape ]; then
    e2e_key Escape
  else
    # The header's empty middle, where nothing takes the focus.
    e2e_click "$e2e_main" $((width / 2)) 20
  fi
  e2e_a11y_wait_focused 5 "$button" >/dev/null || e2e_fail "$closing did not give the focus back from \"$dialog\""
done

e2e_quit_velotrim
echo "e2e: a screen reader reads roles it can trust and reaches every popover"
