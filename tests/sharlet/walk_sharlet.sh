#!/usr/bin/env bash
# Walks Sharlet and the start-up utility under Xvfb as a person does. Nivolo runs on a library of
# two imported feeds; `sharlet --title … --url …` shows both feeds, Tab Down Return picks the
# second and sends, the import file is read with Python's plistlib (when caught before the inbox
# takes it) and the library gains exactly one item. Then `nivolo --startup-utility` shows the
# utility, whose picture is taken, and Quit ends it without opening the library. Pictures go to
# OUT (default: build/default/walk). Not part of CTest: it needs xdotool and a free display.
# Usage: walk_sharlet.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
nivolo="$build/src/app/nivolo"
sharlet="$build/src/sharlet/sharlet"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run" "$T/feeds"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
export XDG_DATA_HOME=$T/data QT_STYLE_OVERRIDE=Fusion
display=:$((140 + RANDOM % 50))
export DISPLAY=$display
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; cp "$T/nivolo.log" "$out/walk-sharlet-nivolo.log" 2>/dev/null; rm -rf "$T"' EXIT
sleep 1
shot() { import -window root "$out/$1.png"; }
items() {
  sqlite3 "$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite" "select count(*) from FeedItem" 2>/dev/null || echo 0
}

for name in Harbour Release; do
  cat >"$T/feeds/$name.xml" <<FEED
<?xml version="1.0"?><rss version="2.0"><channel><title>$name Notes</title><link>https://example.com/$name</link>
<description>d</description><item><title>$name first</title></item></channel></rss>
FEED
done
"$nivolo" "$T/feeds/Harbour.xml" "$T/feeds/Release.xml" >>"$T/nivolo.log" 2>&1 &
APP=$!
for _ in $(seq 40); do
  python3 - "$T/container/Nivolo/Sharlet/LibraryInfo.plist" <<'PY' 2>/dev/null && break
import plistlib, sys
info = plistlib.load(open(sys.argv[1], 'rb'))
sys.exit(0 if len(info['Feeds']) == 2 else 1)
PY
  sleep 0.5
done
before=$(items)
"$sharlet" --title "A page" --url https://example.com/a >"$T/sharlet.log" 2>&1 &
SHARE=$!
W=$(xdotool search --sync --onlyvisible --name 'Send to Nivolo' | head -1)
xdotool windowfocus --sync "$W"
sleep 0.5
shot walk-sharlet-window
# The title field has the focus: Tab to the feed pop-up, Down picks the second.
xdotool key Tab Down
sleep 0.3
shot walk-sharlet-second-feed
xdotool key Return
wait $SHARE && echo "sharlet ended with 0"
for _ in $(seq 20); do
  [ "$(items)" -gt "$before" ] && break
  sleep 0.5
done
sleep 1
after=$(items)
echo "items before $before, after $after"
[ "$after" -eq $((before + 1)) ] || { echo "expected exactly one new item"; exit 1; }
ls "$T/container/Nivolo/Imports"
kill -TERM $APP
wait $APP || true

# The start-up utility on the same library: its window, then Quit.
"$nivolo" --startup-utility >>"$T/nivolo.log" 2>&1 &
APP=$!
W=$(xdotool search --sync --onlyvisible --name 'Start-up Utility' | head -1)
xdotool windowfocus --sync "$W"
sleep 0.5
shot walk-startup-utility
xdotool key Escape
wait $APP && echo "the utility quit with 0"
