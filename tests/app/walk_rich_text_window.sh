#!/usr/bin/env bash
# Walks the Rich Text description in the real item window under Xvfb (see the notes on walking the
# real window): an item whose description holds a link ending its paragraph and a 2000 × 1000
# picture, converted to Rich Text from the format bar, a click after the link and " Bye." typed,
# Ctrl+S, then Ctrl+F and "jump". Prints what was saved (the words after the link, no size on the
# picture); the pictures go to the temporary folder it names. Coordinates are those of a
# 1600×1000 screen with the windows where Nivolo puts them.
set -u
cd "$(dirname "$0")/../.."
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:95
convert -size 2000x1000 xc:steelblue -fill orange -draw "circle 1000,500 1000,100" "$T/wide.png"
cat >"$T/walk.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title><link>https://example.org/harbour/</link>
<description>News from the harbour.</description>
<item><title>Tides for the week</title><guid>https://example.org/harbour/tides</guid>
<description>&lt;p&gt;Chapters: &lt;a href="https://example.org/t"&gt;jump to 1:23&lt;/a&gt;&lt;/p&gt;
&lt;p&gt;&lt;img src="file://$T/wide.png" alt="Wide" /&gt;&lt;/p&gt;</description></item>
</channel></rss>
XML
Xvfb :95 -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
dbus-run-session -- build/default/src/app/nivolo "$T/walk.xml" >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
W=$(xdotool search --onlyvisible --name "Harbour Notes" | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 876 517 click 1; sleep 1                    # Cloud Sync: Cancel
xdotool mousemove 308 76 click --repeat 2 1; sleep 2.5        # open "Tides for the week"
W=$(xdotool search --onlyvisible --name "Tides for the week" | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 503 190 click 1; sleep 1                    # the format bar's mode menu
xdotool mousemove 497 277 click 1; sleep 1.5                  # Rich Text
xdotool mousemove 874 485 click 1; sleep 2                    # Convert
import -window root "$T/rich.png"                             # the picture at the column's width, round
xdotool mousemove 730 322 click 1; sleep 0.5                  # after the link
xdotool type --delay 40 ' Bye.'; sleep 0.5
xdotool key ctrl+s; sleep 1
xdotool key ctrl+f; sleep 0.7
xdotool type --delay 40 'jump'; xdotool key Return; sleep 0.7
import -window root "$T/find.png"                             # "jump" selected, " Bye." plain
xdotool key Escape ctrl+q; sleep 3
kill "$APP" 2>/dev/null; kill "$XVFB"
sqlite3 "$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite" 'SELECT descriptionText FROM FeedItem_MAIN'
echo "pictures in $T"
