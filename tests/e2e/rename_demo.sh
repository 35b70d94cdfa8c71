#!/usr/bin/env bash
# Starts `velotrim --demo` under Xvfb with a scratch home, presses the shortcut of "Rename
# Previewed Files…" and then Return in the confirmation, checks on disk that the demo files got
# their new names, and that the window still answers (it quits on Ctrl+Q).
set -euo pipefail
binary=$(realpath "$1")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velotrim-e2e.XXXXXX")
fail() { echo "e2e: $*" >&2; exit 1; }

# Our own X server on a display it picks itself: it writes the number once it accepts clients,
# so nothing races another server for a display or connects before it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$scratch/display" ] || fail "Xvfb did not open a display"
export DISPLAY=":$(head -n1 "$scratch/display")"

export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime VELOTRIM_DEMO_ROOT=$scratch/demo
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$binary" --demo >"$scratch/velotrim.log" 2>&1 &
pid=$!

wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --onlyvisible --name '^Velotrim$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/velotrim.log" >&2; fail "velotrim exited early"; }
  sleep 0.1
done
[ -n "$wid" ] || fail "no Velotrim window appeared"

workspace=$(find "$scratch/demo" -mindepth 1 -maxdepth 1 -type d ! -name Journal | head -n1)
[ -n "$workspace" ] || fail "no demo workspace was written"
[ -f "$workspace/Brand direction FINAL.pdf" ] || fail "demo files missing"

renamed() { [ -f "$workspace/studio-north-001.pdf" ] && [ ! -e "$workspace/Brand direction FINAL.pdf" ]; }

# A second visible "Velotrim" window: the confirmation alert over the main window.
alert_window() { xdotool search --onlyvisible --name '^Velotrim$' 2>/dev/null | grep -vx "$wid" | head -n1 || true; }

# Until the preview is ready the shortcut opens nothing: press it until the alert is there.
alert=""
for _ in $(seq 1 40); do
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+Return
  for _ in $(seq 1 10); do
    alert=$(alert_window)
    [ -n "$alert" ] && break 2
    sleep 0.1
  done
done
[ -n "$alert" ] || fail "the rename confirmation never appeared"
xdotool windowfocus --sync "$alert" 2>/dev/null || true
xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do
  renamed && break
  sleep 0.1
done
renamed || { ls -la "$workspace" >&2; fail "the demo files were not renamed"; }
# The names change before the journal is completed: wait for the batch to be saved for undo.
for _ in $(seq 1 50); do
  [ -f "$scratch/demo/Journal/undo.json" ] && [ ! -e "$scratch/demo/Journal/active.json" ] && break
  sleep 0.1
done
[ "$(find "$workspace" -maxdepth 1 -type f | wc -l)" -eq 8 ] || fail "the workspace no longer holds 8 files"
[ -z "$(find "$workspace" -maxdepth 1 -name '.velotrim-*')" ] || fail "staging names left behind"
[ -f "$scratch/demo/Journal/undo.json" ] || fail "no undo journal was written"
[ ! -e "$scratch/demo/Journal/active.json" ] || fail "the batch journal was left in progress"

# Still responsive: it handles Ctrl+Q and quits cleanly.
kill -0 "$pid" 2>/dev/null || fail "velotrim died after the rename"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "the window did not answer Ctrl+Q"; fi
wait "$pid" || fail "velotrim exited with an error"
pid=""
echo "e2e: demo files renamed, window responsive"
