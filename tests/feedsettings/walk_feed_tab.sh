#!/usr/bin/env bash
# Walks the Feed tab under Xvfb the way a person does: a feed imported from the command line, the
# Feed tab (Ctrl+1), the title changed by typing, Categories shown from the Editor menu and Skip
# Hours & Days from the group's Sections menu, two categories added, both removed with Delete and
# brought back with Ctrl+Z, a skip day toggled, the Settings tab (Ctrl+3), and File ▸ Export Feed…;
# the exported feed must hold the new title, both categories and the skip day. The clicks are at the
# places the controls have in the window's first size (1100×700) with the DejaVu fonts; the pictures
# go into the folder given.
#
#   tests/feedsettings/walk_feed_tab.sh [OUTPUT-FOLDER]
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
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.5; }
xdotool key ctrl+1; sleep 1
click 715 142; xdotool key ctrl+a; xdotool type --delay 20 'Harbour Notes Weekly'; xdotool key Return
click 291 8                                           # Editor
click 363 51                                          # Show Feed Categories
click 1038 84                                         # the Standard RSS group's Sections menu
click 1106 149                                        # Show Skip Hours & Days
click 257 347; xdotool type --delay 20 'Harbours'; xdotool key Return; sleep 0.5
click 257 347; xdotool type --delay 20 'Tides'; xdotool key Return; sleep 0.5
click 556 431                                         # Saturday (the table is two rows tall now)
click 450 311; xdotool keydown shift; click 450 335; xdotool keyup shift
xdotool key Delete; sleep 0.5
import -window root "$OUT/walk-feed-tab-removed.png"
xdotool key ctrl+z; sleep 0.7
import -window root "$OUT/walk-feed-tab.png"
xdotool key ctrl+3; sleep 1
import -window root "$OUT/walk-settings-tab.png"
click 20 8                                            # File
click 75 117; sleep 1.5                               # Export Feed…
D=$(xdotool search --onlyvisible --name 'Export Feed' | head -1)
xdotool windowfocus --sync "$D"; xdotool key ctrl+a; xdotool type --delay 10 "$T/feed.xml"; xdotool key Return
sleep 1.5
xdotool windowfocus --sync "$W"; xdotool key ctrl+q
wait $APP
xmllint --xpath '//skipDays|//skipHours|//category' "$T/feed.xml" | tee "$OUT/walk-feed-tab-export.txt"
echo
title=$(xmllint --xpath 'string(/rss/channel/title)' "$T/feed.xml")
categories=$(xmllint --xpath 'count(/rss/channel/category)' "$T/feed.xml")
saturday=$(xmllint --xpath 'count(//skipDays/day[.="Saturday"])' "$T/feed.xml")
echo "walk: title '$title', $categories categories, Saturday skipped $saturday; pictures in $OUT"
[ "$title" = "Harbour Notes Weekly" ] && [ "$categories" -eq 2 ] && [ "$saturday" -eq 1 ]
