#!/usr/bin/env bash
# Walks the podcast episode page in the real window under Xvfb: a podcast feed whose episode's
# enclosure is an MP3 with chapters (ffmpeg and mutagen make it, the tests' loopback HTTP server
# serves it with range requests) is imported at launch; the feed is clicked, Ctrl+2 shows the Items tab, the episode
# is selected, Play is pressed (the chapters are read after the first play), and the chapter list
# is opened and its last chapter chosen. Pictures go to OUT (default: build/default/walk). Not part of CTest: it
# needs xdotool and a free display number.
# Usage: walk_podcast_preview.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/default}
out=${2:-$build/walk}
# shellcheck source=../../app/walk_setup.sh
source "$here/../../app/walk_setup.sh"
shot() { import -window root "$out/podcast-walk-$1.png"; }

ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=5" -c:a libmp3lame "$T/episode.mp3"
convert -size 64x64 xc:red "$T/red.png"
convert -size 64x64 xc:blue "$T/blue.png"
/usr/bin/python3 "$here/write_chapters.py" "$T/episode.mp3" "$T/red.png" "$T/blue.png" >/dev/null
size=$(stat -c %s "$T/episode.mp3")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$here/../../../scripts/test-http-server.py" "$port" "$T" >"$T/http.log" 2>&1 &
HTTP=$!
trap 'kill $HTTP $XVFB 2>/dev/null; rm -rf "$T"' EXIT
cat >"$T/podcast.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel>
<title>Harbour Sounds</title><link>https://example.org/sounds/</link><description>Sounds of the harbour.</description>
<itunes:author>Harbour Notes</itunes:author><itunes:explicit>false</itunes:explicit>
<item><title>The Night Ferry</title><link>https://example.org/sounds/night-ferry</link>
<guid>https://example.org/sounds/night-ferry</guid><pubDate>Mon, 07 Dec 2026 08:00:00 GMT</pubDate>
<description><![CDATA[<p>We ride the last ferry of the season.</p><ul><li>The engine room</li><li>Tides</li></ul>]]></description>
<enclosure url="http://127.0.0.1:$port/files/episode.mp3" length="$size" type="audio/mpeg"/>
<itunes:duration>5</itunes:duration></item>
</channel></rss>
XML

SETTLE=2
# shellcheck source=walk_podcast_launch.sh
source "$here/walk_podcast_launch.sh"
shot episode
# Play, then the chapters button beside it.
xdotool mousemove 760 235 click 1
sleep 2
shot playing
xdotool mousemove 861 235 click 1
sleep 1
shot chapter-list
xdotool mousemove 780 355 click 1
sleep 1.5
shot last-chapter
echo "media server asked: $(curl -s "http://127.0.0.1:$port/requests" | grep -c episode.mp3 || true) times"
echo "log: $(grep -ci 'error' "$T/nivolo.log" || true) error lines"
xdotool key ctrl+q
sleep 2
kill $APP 2>/dev/null || true
wait $APP 2>/dev/null || true
