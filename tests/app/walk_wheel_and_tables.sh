#!/usr/bin/env bash
# Walks the real window under Xvfb as a person who scrolls the Settings tab with the mouse wheel and
# types into the Feed tab's categories table: the wheel turned over the unfocused Protocol pop-up and
# Port field scrolls the tab and changes neither; a category and its domain typed a key every 100 ms
# (the library saving in between) are stored as typed. The clicks are at the places the controls have
# at 1280×800 with the DejaVu fonts; the pictures go into the folder given.
#
#   tests/app/walk_wheel_and_tables.sh [OUTPUT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-$(mktemp -d)}
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:93
cat > "$T/harbour.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title><link>https://example.com/</link>
<description>Tide tables</description>
<item><title>Spring tides</title><description>High water at noon.</description></item>
</channel></rss>
XML
Xvfb :93 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$T"' EXIT
sleep 1
dbus-run-session -- build/default/src/app/nivolo "$T/harbour.xml" >"$T/nivolo.log" 2>&1 & APP=$!
sleep 6
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
click 716 417                                          # Use Cloud Sync? ▸ Cancel
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
xdotool key ctrl+3; sleep 1
# Six notches over the form bring the feed's server up; one more over the pop-up, one over the port.
xdotool mousemove 800 400; for _ in 1 2 3 4 5 6; do xdotool click 5; sleep 0.15; done; sleep 0.5
import -window root "$OUT/walk-wheel-before.png"
xdotool mousemove 430 206; xdotool click 5; sleep 0.4
xdotool mousemove 395 207; xdotool click 5; sleep 0.4
import -window root "$OUT/walk-wheel-after.png"
xdotool key ctrl+1; sleep 1
click 290 8                                            # Editor
click 363 51                                           # Show Feed Categories
click 257 342                                          # Add Category
xdotool type --delay 100 'Tides'; xdotool key Tab
xdotool type --delay 100 'urn:tides:domain:abc'; xdotool key Return; sleep 0.5
import -window root "$OUT/walk-categories-typed.png"
xdotool key ctrl+q
wait $APP
DB="$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"
domain=$(sqlite3 "$DB" "SELECT domain FROM Category_MAIN;")
protocol=$(sqlite3 "$DB" "SELECT protocol FROM Server WHERE feedPublishingSettings IS NOT NULL;")
echo "walk: category domain '$domain', server protocol $protocol (FTP is 0); pictures in $OUT"
[ "$domain" = "urn:tides:domain:abc" ] && [ "$protocol" = "0" ]
