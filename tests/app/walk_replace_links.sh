#!/bin/bash
# Walks Feed ▸ Replace Links… in the real window under Xvfb, as a person would: the first launch's
# "Use Cloud Sync?" is cancelled, the fixture feed given on the command line is selected, the sheet
# rewrites "HTTP://old.example.org/" into "https://new.example.com/", and File ▸ Export Feed… writes a
# feed whose links carry the new prefix (the image's address and a link holding the prefix further
# in keep theirs). Run from the source folder: bash tests/app/walk_replace_links.sh
set -u
T=$(mktemp -d); mkdir -p "$T/home" "$T/run" "$T/data"; chmod 700 "$T/run"
# A display nobody else uses: another walk on the same number would join this one.
N=150; while [ -e "/tmp/.X11-unix/X$N" ] || [ -e "/tmp/.X$N-lock" ]; do N=$((N + 1)); done
export HOME=$T/home XDG_RUNTIME_DIR=$T/run XDG_DATA_HOME=$T/data NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:$N
Xvfb ":$N" -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
cp tests/data/replacelinks/harbour.xml "$T/harbour.xml"
dbus-run-session -- build/default/src/app/nivolo "$T/harbour.xml" >"$T/nivolo.log" 2>&1 & APP=$!
sleep 4
A=$(xdotool search --onlyvisible --name "Use Cloud Sync" | head -1)
[ -n "$A" ] && { xdotool windowfocus --sync "$A"; xdotool key Escape; sleep 1; }
W=$(xdotool search --onlyvisible --name "^Harbour — Nivolo" | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 140 8 click 1; sleep 0.7; import -window root "$T/feed-menu.png"
xdotool mousemove 196 73 click 1; sleep 1
S=$(xdotool search --onlyvisible --name "Replace Links" | head -1)
xdotool windowfocus --sync "$S"
xdotool type --delay 20 'HTTP://old.example.org/'; xdotool key Tab
xdotool type --delay 20 'https://new.example.com/'; sleep 0.3
import -window root "$T/replace-links.png"
xdotool key Return; sleep 1
xdotool windowfocus --sync "$W"; xdotool key ctrl+shift+s; sleep 1.5
D=$(xdotool search --onlyvisible --name "Export Feed" | head -1)
xdotool windowfocus --sync "$D"; xdotool key ctrl+a; xdotool type --delay 10 "$T/exported.xml"; xdotool key Return
sleep 1.5
status=0
for expected in "string(/rss/channel/link)=https://new.example.com/harbour/" \
  "string(/rss/channel/item[1]/enclosure/@url)=https://new.example.com/Media/First%20Episode.MP3" \
  "string(/rss/channel/item[2]/link)=https://mirror.example.net/http://old.example.org/second.html" \
  "string(/rss/channel/image/url)=http://old.example.org/harbour/logo.png"; do
  found=$(xmllint --xpath "${expected%%=*}" "$T/exported.xml" 2>/dev/null)
  if [ "$found" = "${expected#*=}" ]; then echo "ok   ${expected%%=*}"; else echo "FAIL ${expected%%=*}: $found"; status=1; fi
done
xdotool windowfocus --sync "$W"; xdotool key ctrl+q; sleep 2
kill $APP 2>/dev/null; wait $APP; kill $XVFB
echo "pictures in $T"
exit $status
