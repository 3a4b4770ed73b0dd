#!/usr/bin/env bash
# Walks the preview pane in the real window under Xvfb as a user does: a standard feed (whose
# description holds a <script> that would set the title, and a link), an appcast feed (release
# notes served by a loopback python3 http.server) and a podcast feed are imported at launch; each
# feed is clicked, Ctrl+2 shows the Items tab and the arrow keys select items; a click on the link
# reaches a recording xdg-open first in PATH. Then a second launch as root without the sandbox
# variable shows the pane's notice instead of ending. Pictures go to OUT (default:
# build/default/walk). Not part of CTest: it needs xdotool and a free display number.
# Usage: walk_preview.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
# shellcheck source=../app/walk_setup.sh
source "$here/../app/walk_setup.sh"
shot() { import -window root "$out/preview-walk-$1.png"; }

# The release notes' server and the browser recorder.
mkdir -p "$T/site/notes" "$T/bin"
printf '<html><body><h1>Tidewatch 2.0</h1><p>Release notes from the loopback server.</p></body></html>\n' \
  >"$T/site/notes/2.0.html"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$T/site" >"$T/http.log" 2>&1 &
HTTP=$!
trap 'kill $HTTP $XVFB 2>/dev/null; rm -rf "$T"' EXIT
printf '#!/bin/sh\necho "$@" >>"%s/browser.log"\n' "$T" >"$T/bin/xdg-open"
chmod +x "$T/bin/xdg-open"
export PATH="$T/bin:$PATH"

cat >"$T/standard.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title><link>https://example.org/harbour/</link>
<description>News from the harbour.</description>
<item><title>Tides for the week</title><link>https://example.org/harbour/tides</link>
<guid>https://example.org/harbour/tides</guid><pubDate>Mon, 07 Dec 2026 08:00:00 GMT</pubDate>
<description><![CDATA[<p id="text">no script</p><script>document.title = 'script ran';
document.getElementById('text').textContent = 'script ran';</script>
<p style="font-size: 28px"><a href="https://example.org/harbour/timetable">The ferry timetable</a></p>]]></description></item>
<item><title>Lighthouse open day</title><link>https://example.org/harbour/lighthouse</link>
<guid>https://example.org/harbour/lighthouse</guid><description>Tours every hour.</description></item>
</channel></rss>
XML
cat >"$T/appcast.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" version="2.0"><channel>
<title>Tidewatch Updates</title><link>https://tidewatch.example.org/</link><description>Releases</description>
<item><title>Tidewatch 2.0</title><guid isPermaLink="false">tidewatch-2.0</guid>
<enclosure url="https://downloads.example.org/Tidewatch-2.0.zip" length="1048576" type="application/octet-stream" sparkle:version="200"/>
<sparkle:releaseNotesLink>http://127.0.0.1:$port/notes/2.0.html</sparkle:releaseNotesLink></item>
<item><title>Tidewatch 1.9</title><guid isPermaLink="false">tidewatch-1.9</guid>
<description><![CDATA[<h2>What's new in 1.9</h2><ul><li>Faster tides.</li></ul>]]></description>
<enclosure url="https://downloads.example.org/Tidewatch-1.9.zip" length="1048576" type="application/octet-stream" sparkle:version="190"/></item>
</channel></rss>
XML

export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu XDG_CACHE_HOME=$T/cache
"$nivolo" "$T/standard.xml" "$T/appcast.xml" "$here/../data/app/serial-podcast.xml" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 5
# The first launch asks whether to use Cloud Sync: not now.
A=$(xdotool search --onlyvisible --name "Use Cloud Sync" | head -1 || true)
[ -n "$A" ] && { xdotool windowfocus --sync "$A"; xdotool key Escape; sleep 1; }
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
# The sidebar's rows (in the library's order: the podcast, the appcast, the standard feed); Ctrl+2
# takes the arrow keys to the items list, whose first item is selected.
for row in 1 2 3; do
  xdotool mousemove 88 $((41 + row * 28)) click 1
  sleep 0.5
  xdotool key ctrl+2
  sleep 1.5
  shot "feed$row-first"
  xdotool key Down
  sleep 1.5
  shot "feed$row-second"
done
# Back to the standard feed's first item; click its link.
xdotool mousemove 88 125 click 1
sleep 0.5
xdotool key ctrl+2
xdotool mousemove 300 75 click 1
sleep 1.5
shot link-before
xdotool mousemove 672 203 click 1
sleep 1.5
shot link-after
echo "browser got: $(cat "$T/browser.log" 2>/dev/null || echo nothing)"
echo "notes server asked for: $(grep -c 'GET /notes/2.0.html' "$T/http.log" || true)"
xdotool key ctrl+q
sleep 2
kill $APP 2>/dev/null || true
wait $APP 2>/dev/null || true

if [ "$(id -u)" -eq 0 ]; then
  unset QTWEBENGINE_DISABLE_SANDBOX
  "$nivolo" >"$T/nivolo-sandbox.log" 2>&1 &
  APP=$!
  sleep 5
  A=$(xdotool search --onlyvisible --name "Use Cloud Sync" | head -1 || true)
  [ -n "$A" ] && { xdotool windowfocus --sync "$A"; xdotool key Escape; sleep 1; }
  W=$(xdotool search --onlyvisible --name Nivolo | head -1)
  xdotool windowfocus --sync "$W"
  xdotool mousemove 88 125 click 1
  sleep 0.5
  xdotool key ctrl+2
  xdotool mousemove 300 75 click 1
  sleep 1.5
  shot root-without-sandbox
  echo "still running as root without the sandbox variable: $(kill -0 $APP 2>/dev/null && echo yes || echo no)"
  grep -m1 "web previews stay off" "$T/nivolo-sandbox.log" || true
  xdotool key ctrl+q
  sleep 2
  kill $APP 2>/dev/null || true
fi
