#!/usr/bin/env bash
# Walks the Feed tab of a podcast under Xvfb the way a person does: a podcast imported from the
# command line, the Feed tab (Ctrl+1), Comedy ▸ Improv chosen in the category pop-up, undone and
# redone, a 4000 pixel JPEG chosen from the artwork well's placeholder and mended with Fix Image,
# a feed image fetched from a loopback address through the Sections menu's Add Feed Image…, the
# artwork then fetched from the loopback server through Editor ▸ Podcast Image ▸ Open Image URL…,
# and File ▸ Export Feed…. The converted artwork must read 3000 3000 72 sRGB JPEG, and the exported
# feed must name the category, its subcategory and the fetched artwork. The clicks are at the
# places the controls have in the window's first size (1100×700) with the DejaVu fonts; the
# pictures go into the folder given.
#
#   tests/feedsettings/walk_podcast_feed_tab.sh [OUTPUT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-$(mktemp -d)}
T=$(mktemp -d); mkdir -p "$T/home" "$T/run" "$T/www"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:95
convert -size 4000x4000 plasma: "$T/art.jpg"
convert -size 1400x1400 gradient:navy-gold -units PixelsPerInch -density 72 "$T/www/art2.jpg"
convert -size 120x60 xc:purple "$T/www/logo.png"
python3 scripts/test-http-server.py 0 "$T/www" >"$T/server.log" 2>&1 & SERVER=$!
Xvfb :95 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
trap 'kill $SERVER $XVFB 2>/dev/null || true; rm -rf "$T"' EXIT
sleep 1.5
PORT=$(head -1 "$T/server.log")
dbus-run-session -- build/default/src/app/nivolo tests/data/podcast/harbour-talk.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.7; }
xdotool key ctrl+1; sleep 1
import -window root "$OUT/walk-podcast-feed-tab.png"
click 442 550                                         # the category pop-up
import -window root "$OUT/walk-podcast-category-menu.png"
click 404 377                                         # Comedy ▸ Improv
xdotool key ctrl+z; sleep 0.7; xdotool key ctrl+shift+z; sleep 0.7
click 654 409; sleep 1                                # the well's placeholder: choose a file
xdotool type --delay 10 "$T/art.jpg"; xdotool key Return; sleep 2
import -window root "$OUT/walk-podcast-fix-up.png"
xdotool key Return; sleep 3                           # Fix Image
import -window root "$OUT/walk-podcast-fixed.png"
click 1024 84                                         # the Standard RSS group's Sections menu
click 1070 105; sleep 0.5                             # Add Feed Image…
click 530 354; sleep 1.5                              # Continue (an image from a URL)
xdotool type --delay 10 "http://127.0.0.1:$PORT/files/logo.png"; click 632 371; sleep 2
import -window root "$OUT/walk-podcast-feed-image.png"
click 290 8                                           # Editor
xdotool mousemove 340 229; sleep 0.8                  # Podcast Image
click 560 251; sleep 1                                # Open Image URL…
xdotool key ctrl+a; xdotool type --delay 10 "http://127.0.0.1:$PORT/files/art2.jpg"; click 632 359; sleep 2
import -window root "$OUT/walk-podcast-artwork-url.png"
converted=$(identify -format "%w %h %x %[colorspace] %m" "$NIVOLO_CONTAINER_DIR/Nivolo/Podcast Images/"*/art.jpg)
click 20 8                                            # File
click 75 117; sleep 1.5                               # Export Feed…
D=$(xdotool search --onlyvisible --name 'Export Feed' | head -1)
xdotool windowfocus --sync "$D"; xdotool key ctrl+a; xdotool type --delay 10 "$T/feed.xml"; xdotool key Return
sleep 1.5
xdotool windowfocus --sync "$W"; xdotool key ctrl+q
wait $APP
xmllint --xpath '//*[local-name()="category" or local-name()="image"]' "$T/feed.xml" | tee "$OUT/walk-podcast-export.txt"
echo
category=$(xmllint --xpath 'string(//*[local-name()="category"][@text="Comedy"]/*[local-name()="category"]/@text)' "$T/feed.xml")
artwork=$(xmllint --xpath 'string(/rss/channel/*[local-name()="image"]/@href)' "$T/feed.xml")
feedimage=$(xmllint --xpath 'string(/rss/channel/image/url)' "$T/feed.xml")
echo "walk: converted '$converted', category Comedy/$category, artwork $artwork, feed image $feedimage; pictures in $OUT"
[ "$converted" = "3000 3000 72 sRGB JPEG" ] && [ "$category" = "Improv" ] &&
  [ "$artwork" = "http://127.0.0.1:$PORT/files/art2.jpg" ] && [ "$feedimage" = "http://127.0.0.1:$PORT/files/logo.png" ]
