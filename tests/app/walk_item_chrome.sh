#!/usr/bin/env bash
# Walks the item window's chrome under Xvfb as a user does: a three-item feed is imported, its first
# item opened; the format bar's mode menu chooses HTML, a click into the description and the bold
# button insert <strong></strong> with the caret inside; Markdown asks and Convert shows Markdown;
# Ctrl+S saves; View > Customize Toolbar… adds Upload; View > Show Margins gives the column, whose
# leading margin is dragged 30 points out; F11 with the margins off turns the column on for full
# screen only; Ctrl+Q quits and a second process shows the window again with the customised
# toolbar. Prints what the library stores after quitting (the store is read after the process
# ends); pictures of each step go to OUT. Not part of CTest: it needs xdotool and a free display,
# and is run by hand. No window manager runs, so full screen changes the window's state, not its
# size. Usage: walk_item_chrome.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=walk_setup.sh
source "$here/walk_setup.sh"
shot() { import -window root "$out/chrome-walk-$1.png"; }
stored() { sqlite3 "$library" 'SELECT title, descriptionText, markdownDescriptionText FROM FeedItem_MAIN'; }
# The item window opens in the middle of the screen: its format bar's mode button, first entries.
mode() { xdotool mousemove 340 110 click 1; sleep 0.4; xdotool mousemove 330 "$1" click 1; sleep 0.6; }

"$nivolo" "$feed" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 4
xdotool mousemove 88 69 click 1
sleep 0.5
xdotool mousemove 300 75 click 1
xdotool key Return
sleep 1.5
shot opened
mode 153 # HTML
xdotool mousemove 500 240 click 1
xdotool key End
xdotool mousemove 445 110 click 1 # bold
sleep 0.3
xdotool type --delay 30 'bold'
shot bold
mode 175 # Markdown: the question
shot markdown-question
xdotool key Return
sleep 0.6
shot markdown
# No window manager hands the keyboard back to the item window once the question is gone.
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name 'Tides for the week' | head -1)"
xdotool key ctrl+s
sleep 1
echo "window title: $(xdotool getwindowname "$(xdotool search --onlyvisible --name 'Tides for the week' | head -1)")"

xdotool mousemove 376 47 click 1 # View
sleep 0.4
xdotool mousemove 446 274 click 1 # Customize Toolbar…
sleep 0.8
xdotool mousemove 373 343 click 1 # Upload
xdotool mousemove 628 254 click 1 # Add
xdotool mousemove 805 481 click 1 # OK
sleep 0.6
xdotool mousemove 376 47 click 1
sleep 0.4
xdotool mousemove 427 180 click 1 # Show Margins
sleep 0.6
shot margins
xdotool mousemove 334 400 mousedown 1
xdotool mousemove 324 400
xdotool mousemove 304 400
xdotool mouseup 1
sleep 0.4
shot margins-dragged
xdotool mousemove 376 47 click 1
sleep 0.4
xdotool mousemove 427 180 click 1 # Hide Margins
xdotool key F11
sleep 0.5
shot full-screen-column
xdotool key F11
sleep 0.5
shot after-full-screen
xdotool key ctrl+q
wait $APP || true
echo "stored after the first run:"
stored

"$nivolo" >"$T/nivolo2.log" 2>&1 &
APP=$!
sleep 4
window=$(xdotool search --onlyvisible --name 'Tides for the week' | head -1)
xdotool windowraise "$window" windowfocus --sync "$window"
sleep 0.6
shot relaunched
xdotool key ctrl+q
wait $APP || true
