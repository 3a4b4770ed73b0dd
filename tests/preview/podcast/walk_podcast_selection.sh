#!/usr/bin/env bash
# Walks the podcast episode page while episodes are selected in turn: a podcast feed of four episodes
# with notes of a few paragraphs, lists and links (one note long enough to scroll) is imported at
# launch; the feed is clicked, Ctrl+2 shows the Items tab, the first episode is clicked and Down
# selects each next one, a picture after each key. Pictures go to OUT (default: build/default/walk).
# Not part of CTest: it needs xdotool and a free display number.
# Usage: walk_podcast_selection.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/default}
out=${2:-$build/walk}
# shellcheck source=../../app/walk_setup.sh
source "$here/../../app/walk_setup.sh"
shot() { import -window root "$out/podcast-selection-$1.png"; }

paragraphs() {
  local count=$1 episode=$2 index
  for ((index = 0; index < count; ++index)); do
    printf '<p>In part %d of episode %d we <b>sail</b> from the harbour at <i>dawn</i> and read ' "$index" "$episode"
    printf '<a href="https://example.org/e%d/p%d">the log of the voyage</a> aloud.</p>' "$episode" "$index"
    if ((index % 3 == 1)); then
      printf '<ul><li>Knots and lines</li><li>Weather for the crossing</li></ul>'
    fi
  done
  printf '<ol><li>Opening</li><li>Interview</li></ol>'
}
{
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel>
<title>Harbour Notes</title><link>https://example.org/notes/</link><description>Notes from the harbour.</description>
<itunes:author>Harbour Notes</itunes:author><itunes:explicit>false</itunes:explicit>
XML
  for episode in 1 2 3 4; do
    count=$((episode == 2 ? 24 : episode + 1))
    cat <<XML
<item><title>Episode $episode</title><link>https://example.org/notes/e$episode</link>
<guid>https://example.org/notes/e$episode</guid><pubDate>Mon, 0$episode Dec 2026 08:00:00 GMT</pubDate>
<description><![CDATA[$(paragraphs "$count" "$episode")]]></description>
<enclosure url="https://media.example.org/e$episode.mp3" length="1000" type="audio/mpeg"/>
<itunes:duration>$((600 + episode * 37))</itunes:duration></item>
XML
  done
  echo '</channel></rss>'
} >"$T/podcast.xml"

# shellcheck source=walk_podcast_launch.sh
source "$here/walk_podcast_launch.sh"
shot 1
for episode in 2 3 4; do
  xdotool key Down
  sleep 1
  shot "$episode"
done
# Up twice: past the long note back to Episode 3.
xdotool key Up Up
sleep 1
shot up-twice
echo "log: $(grep -ci 'error' "$T/nivolo.log" || true) error lines"
xdotool key ctrl+q
sleep 2
kill $APP 2>/dev/null || true
wait $APP 2>/dev/null || true
