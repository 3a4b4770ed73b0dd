#!/usr/bin/env bash
# Walks the real window under Xvfb through the Settings tab's extension switches: the imported
# feed's Settings tab (Ctrl+3), Media RSS switched on by a click (no question), then off again:
# the confirmation comes up, Escape cancels it (the switch stays on), a second click and Return
# disable it. The clicks are at the places the switches have at 1280×800 with the DejaVu fonts;
# the pictures go into the folder given.
#
#   tests/feedsettings/walk_settings_panes.sh [OUTPUT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-$(mktemp -d)}
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:94
Xvfb :94 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$T"' EXIT
sleep 1
dbus-run-session -- build/default/src/app/nivolo tests/data/app/three-items.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
W=$(xdotool search --onlyvisible --name ' — Nivolo$' | tail -1)
xdotool windowraise "$W"; xdotool windowfocus --sync "$W"
xdotool key --window "$W" ctrl+3; sleep 1
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.6; }
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
click 369 174                                         # Media RSS: on at once
import -window root "$OUT/walk-extensions-on.png"
if shown 'disable Media RSS'; then echo "walk: switching on asked" >&2; exit 1; fi
click 369 174                                         # off: the question
shown 'disable Media RSS' || { echo "walk: no confirmation" >&2; exit 1; }
import -window root "$OUT/walk-extensions-confirm.png"
xdotool key Escape; sleep 0.6                         # Cancel: the switch stays on
import -window root "$OUT/walk-extensions-cancelled.png"
click 369 174
shown 'disable Media RSS' || { echo "walk: no confirmation the second time" >&2; exit 1; }
xdotool key Return; sleep 0.6                         # Disable
import -window root "$OUT/walk-extensions-off.png"
xdotool windowfocus --sync "$W"; xdotool key ctrl+q
wait $APP || true
DB="$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"
echo "walk: pictures in $OUT"; ls "$OUT"
