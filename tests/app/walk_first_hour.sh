#!/usr/bin/env bash
# Walks the real window under Xvfb as a new user does, with the Fusion style and Qt's own file
# dialog: the first-run sheet's "Import Feed File…" imports a podcast feed, an item is clicked, Ctrl+Q quits (the
# window must go at once), and a second process comes back to the same feed and item. Pictures of
# each step go to OUT (default: build/default/walk). Not part of CTest: it needs xdotool and a
# free display number, and is run by hand when the window's first steps change.
# Usage: [SESSION_BUS=1] walk_first_hour.sh [BUILD_DIR] [OUT]  (SESSION_BUS=1: under dbus-run-session)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
nivolo="$build/src/app/nivolo"
feed="$here/../data/app/serial-podcast.xml"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
export QT_STYLE_OVERRIDE=Fusion QT_QPA_PLATFORMTHEME=xdgdesktopportal-none
display=:$((90 + RANDOM % 50))
export DISPLAY=$display
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; cp "$T/nivolo.log" "$out/" 2>/dev/null; rm -rf "$T"' EXIT
sleep 1

window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
shot() { import -window root "$out/$1.png"; }

run() {
  ${SESSION_BUS:+dbus-run-session --} "$nivolo" >>"$T/nivolo.log" 2>&1 &
  APP=$!
  # The title is "Nivolo" on an empty library and "FEED — Nivolo" once a feed is selected.
  W=$(window 'Nivolo$')
  xdotool windowfocus --sync "$W"
  sleep 1
}

# No window manager runs, so nothing hands the keyboard back to the library window when a dialog
# closes (the X server gives it to the root window, and keys then reach no Nivolo window at all):
# do what a window manager does.
refocus() { xdotool windowfocus --sync "$W"; }

quit() {
  local started ended
  started=$(date +%s%N)
  xdotool key ctrl+q
  local tries=0
  while xdotool search --onlyvisible --name 'Nivolo$' >/dev/null 2>&1 && [ $tries -lt 250 ]; do
    sleep 0.02
    tries=$((tries + 1))
  done
  ended=$(date +%s%N)
  if [ $tries -ge 250 ]; then
    echo "window still shown 5 s after Ctrl+Q (did the key reach it? focus is on $(xdotool getwindowfocus))"
  else
    echo "window hidden $(((ended - started) / 1000000)) ms after Ctrl+Q"
  fi
  local waited=0
  while kill -0 "$APP" 2>/dev/null && [ $waited -lt 200 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$APP" 2>/dev/null; then
    echo "nivolo still runs 20 s after Ctrl+Q; ending it"
    kill "$APP"
  fi
  local status=0
  wait "$APP" || status=$?
  echo "nivolo ended with status $status"
}

run
shot 1-empty-window
# The empty library shows the first-run sheet over the window: its "Import Feed File…" button,
# the first of the row under the three kinds.
S=$(window '^Welcome to Nivolo$')
xdotool mousemove --window "$S" 78 236 click 1
D=$(window 'Import Feed File')
xdotool windowfocus --sync "$D"
sleep 0.5
shot 2-import-dialog
xdotool type --delay 10 "$feed"
xdotool key Return
sleep 1.5
shot 3-imported
# The first feed brings the cloud question; a window manager would give it the keyboard.
Q=$(for try in $(seq 25); do xdotool search --onlyvisible --name '^Use Cloud Sync\?$' && break; sleep 0.2; done | head -1)
if [ -n "$Q" ]; then
  xdotool windowfocus --sync "$Q"
  xdotool key Escape
  sleep 0.5
fi
refocus
# The second item of the list, clicked.
xdotool mousemove --window "$W" 300 150 click 1
sleep 0.5
shot 4-item-selected
quit
grep -E 'NVLLibraryWindowSelected(Feeds|Items)=' "$NIVOLO_CONTAINER_DIR/Saved Application State/com.corvantine.Nivolo.ini" || true
run
shot 5-relaunched
quit
grep -E 'NVLLibraryWindowSelected(Feeds|Items)=' "$NIVOLO_CONTAINER_DIR/Saved Application State/com.corvantine.Nivolo.ini" || true
echo "pictures in $out"
