#!/usr/bin/env bash
# Walks an episode's window under Xvfb as a user does: the podcast fixture is imported at launch,
# its first episode opened with Return; pictures of the enclosure row at the window's default width,
# then at 720 px with View ▸ Show Margins, and of the Edit menu once text is typed into the
# description. Pictures go to OUT (default: build/default/walk). Not part of CTest: it needs xdotool
# and a free display number, and is run by hand.
# Usage: walk_enclosure_fields.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=walk_setup.sh
source "$here/walk_setup.sh"
feed="$here/../data/app/episodic-podcast.xml"
shot() { import -window root "$out/enclosure-fields-$1.png"; }

"$nivolo" "$feed" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 4
library_window=$(xdotool search --onlyvisible --name 'Nivolo' | head -1)
xdotool windowfocus --sync "$library_window"
xdotool mousemove 88 69 click 1
sleep 0.5
xdotool mousemove 300 75 click 1
xdotool key Return
sleep 2
item=$(xdotool search --onlyvisible --name 'Neap' | head -1 || true)
echo "item window: $item ($(xdotool getwindowname "$item" 2>/dev/null || true))"
xdotool windowfocus --sync "$item"
shot default-width
xdotool windowsize "$item" 720 700
sleep 0.5
xdotool key alt+v
sleep 0.5
shot view-menu
xdotool key Escape
sleep 0.3
# View ▸ Show Margins through its menu entry's letter.
xdotool key alt+v
sleep 0.3
xdotool type --delay 50 'm'
sleep 1
shot margins-720
kill -TERM $APP
wait $APP || true
