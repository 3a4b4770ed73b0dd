#!/usr/bin/env bash
# Walks the item template in the real item window under Xvfb (see notes on walking the real window):
# the first episode of tests/data/app/serial-podcast.xml opened, Edit Template from the toolbar, the
# Episode Author row shown with a default author and the Episode Duration row shown, Save; the open
# episode takes the author; Ctrl+Alt+N makes a new episode, which starts with the author and the
# duration row; a duration typed as 3725 seconds shows 1:02:05; Ctrl+S (Save to Feed), then quit.
# Prints the podcast attributes that were saved (author, duration, season, episode) and checks them;
# pictures go to the temporary folder it names. Coordinates are those of a 1600×1000 screen with the
# windows where Nivolo puts them.
set -u
cd "$(dirname "$0")/../.."
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container
# A display number no other walk uses: the server picks a free one and names it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$T/display" >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
export DISPLAY=":$(cat "$T/display")"
dbus-run-session -- build/default/src/app/nivolo tests/data/app/serial-podcast.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
focus() { xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)"; }
focus "Lighthouse Stories"
xdotool mousemove 296 101 click --repeat 2 1; sleep 2       # open "Winter keepers"
focus "Winter keepers"
xdotool mousemove 1139 155 click 1; sleep 1.5               # the toolbar's Template button
focus "Item Template"
import -window root "$T/template.png"
xdotool mousemove 783 400 click --repeat 8 5; sleep 0.7     # scroll down to Apple Podcasts
xdotool mousemove 506 387 click 1; sleep 0.3                # Episode Author shown
xdotool mousemove 916 388 click 1; sleep 0.3
xdotool type --delay 20 'Harbour Radio Desk'                # its default
xdotool mousemove 506 415 click 1; sleep 0.5                # Episode Duration shown
import -window root "$T/template-podcast.png"
xdotool mousemove 963 771 click 1; sleep 1.5                # Save
import -window root "$T/saved.png"
focus "Lighthouse Stories"
xdotool key ctrl+alt+n; sleep 2                             # a new episode
focus "Untitled"
import -window root "$T/new-item.png"
xdotool mousemove 921 226 click 1; sleep 0.3
xdotool type --delay 20 'Storm watch'; xdotool key Tab
xdotool mousemove 847 407 click 1; sleep 0.2                # the duration's seconds
xdotool key ctrl+a; xdotool type --delay 20 '3725'; xdotool key Tab; sleep 0.7
import -window root "$T/duration.png"
xdotool key ctrl+s; sleep 1.5
xdotool mousemove 804 492 click 1; sleep 1.5                # Save to Feed
focus "Winter keepers"
xdotool key ctrl+s; sleep 1
focus "Lighthouse Stories"
xdotool key ctrl+q; sleep 3
kill "$APP" 2>/dev/null; kill "$XVFB"
rows=$(sqlite3 "$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite" \
  "SELECT author, duration, season, episode FROM PodcastAttributes WHERE item IS NOT NULL ORDER BY season, episode")
echo "$rows"
echo "pictures in $T"
grep -qx 'Harbour Radio Desk|3725|2|3' <<<"$rows" && grep -qx 'Harbour Radio Desk|0|2|1' <<<"$rows" \
  || { echo "walk_item_template: the episodes do not carry the template's author and the typed duration" >&2; exit 1; }
