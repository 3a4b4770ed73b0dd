#!/usr/bin/env bash
# Walks what a crash leaves under Xvfb: a second launch of a library holds SQLite's lock on its
# file (/proc/locks), an outside sqlite3 reads it, an edit saved with Ctrl+S survives kill -9; a
# title typed and not left, and a new item typed into, survive kill -9 once seven seconds passed,
# and the next launch opens their windows again. Prints what the library stores after each kill;
# pictures of each step go to OUT (default: build/default/walk). Not part of CTest: it needs xdotool
# and a free display number, and is run by hand.
# Usage: walk_crash_recovery.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=walk_setup.sh
source "$here/walk_setup.sh"
shot() { import -window root "$out/crash-walk-$1.png"; }
stored() { sqlite3 "$library" 'SELECT title FROM FeedItem_MAIN'; }
locked() { grep -c " $1 .*:$(stat -c %i "$library") " /proc/locks || true; }
launch() {
    "$nivolo" "$@" >>"$T/nivolo.log" 2>&1 &
    APP=$!
    sleep 4
}
open_first_item() {
    xdotool mousemove 88 69 click 1
    sleep 0.5
    xdotool mousemove 300 75 click 1
    xdotool key Return
    sleep 1
}

# The first launch imports the feed; its quit checks the file and stamps it.
launch "$feed"
kill -TERM $APP
wait $APP || true

launch
echo "locks of nivolo on the library file: $(locked $APP)"
echo "outside read: $(sqlite3 "$library" 'SELECT count(*) FROM FeedItem_MAIN') items"
open_first_item
xdotool key ctrl+a
xdotool type --delay 20 'Saved after the outside read'
xdotool key Tab ctrl+s
sleep 1
shot saved
kill -KILL $APP
wait $APP || true
echo "stored after kill -9:"
stored

launch
echo "windows open after the relaunch: $(xdotool search --onlyvisible --name 'Saved after' | wc -l)"
open_first_item
xdotool key ctrl+a
xdotool type --delay 20 'Typed and never left'
sleep 7
kill -KILL $APP
wait $APP || true

launch
reopened=$(xdotool search --onlyvisible --name 'Typed and never left' | head -1)
echo "window after the crash: $reopened ($(xdotool getwindowname "$reopened" 2>/dev/null || true))"
shot typed-title-back
# A new item typed into, then the crash.
library_window=$(xdotool search --onlyvisible --name 'Harbour Notes' | tail -1)
xdotool windowfocus --sync "$library_window"
xdotool key ctrl+alt+n
sleep 1
xdotool type --delay 20 'A new item before the crash'
sleep 7
kill -KILL $APP
wait $APP || true
echo "stored after kill -9 (the new item is not listed until saved):"
stored

launch
new_window=$(xdotool search --onlyvisible --name 'A new item before the crash' | head -1)
echo "new item's window after the crash: $new_window ($(xdotool getwindowname "$new_window" 2>/dev/null || true))"
xdotool windowraise "$new_window" 2>/dev/null || true
sleep 0.5
shot new-item-back
kill -TERM $APP
wait $APP || true
