#!/usr/bin/env bash
# Walks the rich-text conversion in the real item window under Xvfb (see notes on walking the real
# window): the first item of tests/data/app/three-items.xml opened, its editing mode set to Rich
# Text from the format bar (the question answered Convert), a word made bold with the bold button,
# Ctrl+S, then back to HTML. Prints what was saved; pictures go to the temporary folder it names.
# Coordinates are those of a 1600×1000 screen with the windows where Nivolo puts them.
set -u
cd "$(dirname "$0")/../.."
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:93
Xvfb :93 -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
dbus-run-session -- build/default/src/app/nivolo tests/data/app/three-items.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 4
W=$(xdotool search --onlyvisible --name "Harbour Notes" | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 307 76 click --repeat 2 1; sleep 2          # open "Tides for the week"
W=$(xdotool search --onlyvisible --name "Tides for the week" | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 503 190 click 1; sleep 1                    # the format bar's mode menu
xdotool mousemove 497 277 click 1; sleep 1.5                  # Rich Text
import -window root "$T/question.png"
xdotool mousemove 874 485 click 1; sleep 1.5                  # Convert
import -window root "$T/rich.png"
xdotool mousemove 505 322 click --repeat 2 1; sleep 0.5       # the word "water"
xdotool mousemove 605 190 click 1; sleep 0.5                  # Bold
xdotool key ctrl+s; sleep 1
import -window root "$T/bold.png"
xdotool mousemove 503 190 click 1; sleep 0.7
xdotool mousemove 490 233 click 1; sleep 1                    # HTML
import -window root "$T/html.png"
xdotool key ctrl+q; sleep 3
kill "$APP" 2>/dev/null; kill "$XVFB"
sqlite3 "$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite" 'SELECT descriptionText FROM FeedItem_MAIN'
echo "pictures in $T"
