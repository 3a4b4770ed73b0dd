#!/usr/bin/env bash
# Walks the real window under Xvfb as a new user does: the first-run sheet shows its kind tiles;
# Home and Return choose Standard; the title, link and description are typed in the sheet's tab
# order and Return creates the feed; Ctrl+3 shows the Settings tab; Ctrl+Shift+D opens the download
# sheet, Escape closes it; Ctrl+Q quits; a second process comes back to the feed. Pictures of each
# step go to OUT (default: build/default/walk-new-feed). Not part of CTest: it needs xdotool and a
# free display, and is run by hand when these first steps change.
# Usage: walk_new_feed.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/default}
out=${2:-$build/walk-new-feed}
nivolo="$build/src/app/nivolo"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
export QT_STYLE_OVERRIDE=Fusion QT_QPA_PLATFORMTHEME=xdgdesktopportal-none
display=:$((140 + RANDOM % 50))
export DISPLAY=$display
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; cp "$T/nivolo.log" "$out/" 2>/dev/null; rm -rf "$T"' EXIT
sleep 1

window() { timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -1; }
shot() { import -window root "$out/$1.png"; }
# No window manager runs: focus goes where a window manager would put it.
focus() { xdotool windowfocus --sync "$1"; sleep 0.3; }

run() {
  "$nivolo" >>"$T/nivolo.log" 2>&1 &
  APP=$!
  W=$(window 'Nivolo$')
}

quit() {
  focus "$W"
  xdotool key ctrl+q
  local waited=0
  while kill -0 "$APP" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$APP" 2>/dev/null; then
    echo "FAIL: the process still runs 10 s after Ctrl+Q"
    exit 1
  fi
}

database="$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"

run
S=$(window '^Welcome to Nivolo$')
focus "$S"
xdotool mousemove 640 400
shot first-run
xdotool key Home Return
sleep 1
shot standard-editor
xdotool type --delay 20 "Harbour Notes"
xdotool key Tab
xdotool type --delay 20 "https://example.com/"
xdotool key Tab
xdotool type --delay 20 "Tide tables"
xdotool key Return
sleep 1
if xdotool search --onlyvisible --name '^Welcome to Nivolo$' >/dev/null 2>&1; then
  shot sheet-still-open
  echo "FAIL: the first-run sheet is still open after Create"
  exit 1
fi
W=$(window 'Harbour Notes — Nivolo$')
focus "$W"
xdotool key ctrl+3
sleep 1
shot settings-tab
xdotool key ctrl+shift+d
D=$(window '^Download Feed$')
focus "$D"
shot download-sheet
xdotool key Escape
sleep 0.5
if xdotool search --onlyvisible --name '^Download Feed$' >/dev/null 2>&1; then
  echo "FAIL: Escape left the download sheet open"
  exit 1
fi
quit
feeds=$(sqlite3 "$database" "select count(*) from ZFEED" 2>/dev/null || sqlite3 "$database" .dump | grep -c "Harbour Notes")
echo "feeds stored after the first run: $feeds"

# The second process comes back to the feed, without the first-run sheet.
run
focus "$W"
sleep 1
shot relaunch
if xdotool search --onlyvisible --name '^Welcome to Nivolo$' >/dev/null 2>&1; then
  echo "FAIL: the relaunch shows the first-run sheet again"
  exit 1
fi
xdotool search --onlyvisible --name 'Harbour Notes — Nivolo$' >/dev/null || { echo "FAIL: the feed is not selected"; exit 1; }
quit
echo "walk ended; pictures in $out"
