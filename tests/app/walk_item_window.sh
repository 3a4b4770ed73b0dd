#!/usr/bin/env bash
# Walks the item window under Xvfb as a user does: a three-item feed is imported at launch, its
# feed and first item are clicked, Return opens the item's window, typed text goes into the field
# that has the focus, Ctrl+S saves and Ctrl+W closes; Ctrl+Alt+N makes a new item whose window is
# closed with Don't Save; SIGTERM quits (the same path as Ctrl+Q) with the item's window open and
# edited, and a second process opens that window again with the edit. Prints what the library
# stores after each launch; pictures of each step go to OUT (default: build/default/walk). Not part
# of CTest: it needs xdotool and a free display number, and is run by hand.
# Usage: walk_item_window.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=walk_setup.sh
source "$here/walk_setup.sh"
shot() { import -window root "$out/item-walk-$1.png"; }
stored() { sqlite3 "$library" 'SELECT title, descriptionText FROM FeedItem_MAIN'; }

"$nivolo" "$feed" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 4
xdotool mousemove 88 69 click 1
sleep 0.5
xdotool mousemove 300 75 click 1
xdotool key Return
sleep 1
echo "item window: $(xdotool search --onlyvisible --name 'Tides for the week' | head -1)"
shot opened
xdotool key ctrl+a
xdotool type --delay 20 'Tides for the weekend'
xdotool key Tab ctrl+s
sleep 0.5
shot saved
xdotool key ctrl+w
sleep 0.5
echo "after Ctrl+W: $(xdotool search --onlyvisible --name 'Tides for the week' | wc -l) window(s) for the item"

# A new item, edited and closed with Don't Save: the feed keeps its three items.
library_window=$(xdotool search --onlyvisible --name 'Nivolo' | head -1)
xdotool windowfocus --sync "$library_window"
xdotool key ctrl+alt+n
sleep 1
echo "new item window: $(xdotool search --onlyvisible --name 'Untitled' | head -1)"
xdotool type --delay 20 'Spring tides'
xdotool key ctrl+w
sleep 1
shot draft-question
question=$(xdotool search --onlyvisible --name 'save this item to the feed' | head -1)
echo "draft question: $question"
# Save to Feed, Don't Save, Cancel: Tab moves from the default button to Don't Save.
xdotool windowfocus --sync "$question"
xdotool key Tab space
sleep 1

# The first item's window open and edited at the quit.
xdotool windowfocus --sync "$library_window"
xdotool mousemove 300 75 click 1
xdotool key Return
sleep 1
xdotool key ctrl+a
xdotool type --delay 20 'Unsaved at the quit'
sleep 0.5
kill -TERM $APP
wait $APP || true
echo "stored after the first launch:"
stored

"$nivolo" >"$T/nivolo2.log" 2>&1 &
APP=$!
sleep 4
# The window comes back with the unsaved title, marked as edited.
reopened=$(xdotool search --onlyvisible --name 'Unsaved at the quit' | head -1)
echo "item window after the relaunch: $reopened ($(xdotool getwindowname "$reopened" 2>/dev/null))"
xdotool windowraise "$reopened" 2>/dev/null || true
sleep 0.5
shot relaunched
kill -TERM $APP
wait $APP || true
echo "stored after the second launch:"
stored
