#!/usr/bin/env bash
# Walks New Item with Enclosure under Xvfb as a user does: the three-item feed is imported at
# launch and selected, Item ▸ New Item with Enclosure… opens the file dialog, the path of an MP3 made
# by ffmpeg is typed and Return pressed; the new item's window shows the upload with the probed
# length and type, Ctrl+S saves it, and the library then stores the enclosure's address, length and
# type, printed beside what ffprobe reads. Pictures of each step go to OUT (default:
# build/default/walk). Not part of CTest: it needs xdotool and a free display number, and is run by
# hand.
# Usage: walk_enclosure.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=walk_setup.sh
source "$here/walk_setup.sh"
shot() { import -window root "$out/enclosure-walk-$1.png"; }

media="$T/media"
mkdir -p "$media"
ffmpeg -v error -y -f lavfi -i sine=d=5 -metadata title=tone "$media/tone.mp3"
echo "ffprobe: $(ffprobe -v error -show_entries format=duration,size -of compact=p=0 "$media/tone.mp3")"

"$nivolo" "$feed" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 4
xdotool mousemove 88 69 click 1
sleep 0.5
library_window=$(xdotool search --onlyvisible --name 'Nivolo' | head -1)
xdotool windowfocus --sync "$library_window"
# Item ▸ New Item with Enclosure…
xdotool key alt+i
sleep 0.5
shot item-menu
xdotool key --delay 80 Down Return
sleep 1
shot file-dialog
dialog=$(xdotool search --onlyvisible --name 'Choose the enclosure file' | head -1 || true)
echo "file dialog: $dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$media/tone.mp3"
xdotool key Return
sleep 3
item=$(xdotool search --onlyvisible --name '^tone' | head -1 || true)
echo "item window: $item ($(xdotool getwindowname "$item" 2>/dev/null))"
shot new-item
xdotool windowfocus --sync "$item"
xdotool key ctrl+s
sleep 1
shot save-question
# A draft: "Save to Feed" is the default button.
question=$(xdotool search --onlyvisible --name 'save this draft' | head -1 || true)
if [ -n "$question" ]; then
  xdotool windowfocus --sync "$question"
  xdotool key Return
  sleep 1
fi
shot saved
kill -TERM $APP
wait $APP || true
echo "stored: $(sqlite3 "$library" 'SELECT url, length, type FROM ItemEnclosure')"
echo "item: $(sqlite3 "$library" "SELECT title FROM FeedItem_MAIN WHERE title = 'tone'")"
