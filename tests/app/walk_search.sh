#!/bin/bash
# Walks the search field of the real window under Xvfb with the web preview on: a feed of ITEMS
# items (100 unless given) is imported, the cloud question cancelled, the search field clicked and
# "lighthouse" typed a key at a time, then erased. Prints the CPU time of nivolo and its web engine
# processes over four idle seconds and over the typing (with three seconds after it), so that the
# cost of a key is (typing - idle share) / keys; pictures of each step land in a temporary folder.
# Run from the source folder: ITEMS=100000 bash tests/app/walk_search.sh
set -u
items=${ITEMS:-100}; display=${DISPLAY_NUMBER:-:96}; word=lighthouse
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
python3 - "$items" "$T/feed.xml" <<'PY'
import datetime, sys
count, path = int(sys.argv[1]), sys.argv[2]
start = datetime.datetime(2026, 12, 7, 8, 0)
with open(path, 'w') as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>Large %d</title>'
              '<link>https://example.org/large/</link><description>Many items.</description>\n' % count)
    for i in range(count):
        topic = 'The Lighthouse keeper' if i % 100 == 0 else 'Harbour'
        date = (start - datetime.timedelta(minutes=i)).strftime('%a, %d %b %Y %H:%M:%S GMT')
        out.write('<item><title>%s notes %d</title><link>https://example.org/large/%d</link><guid>'
                  'https://example.org/large/%d</guid><pubDate>%s</pubDate><description>A description of '
                  'item %d in the harbour town.</description></item>\n' % (topic, i, i, i, date, i))
    out.write('</channel></rss>\n')
PY
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=$display
# The web preview runs (as root its sandbox would refuse), so the window is composited as with it.
export QTWEBENGINE_DISABLE_SANDBOX=1
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
dbus-run-session -- build/default/src/app/nivolo "$T/feed.xml" >"$T/nivolo.log" 2>&1 & APP=$!
W=
for _ in $(seq 1 240); do W=$(xdotool search --onlyvisible --name Nivolo 2>/dev/null | head -1); [ -n "$W" ] && break; sleep 0.5; done
# The import of a large feed goes on after the window shows.
sleep $((8 + items / 2000))
xdotool windowfocus --sync "$W"
NV=$(pgrep -P "$APP" -x nivolo)
# Clock ticks of nivolo and every process under it (the web engine's).
cpu() {
    local total=0 p
    for p in $NV $(pgrep -P "$NV") $(for c in $(pgrep -P "$NV"); do pgrep -P "$c"; done); do
        [ -r "/proc/$p/stat" ] && total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat")))
    done
    echo "$total"
}
xdotool mousemove 875 517 click 1 # Cancel on the cloud question
sleep 2
import -window root "$T/01-loaded.png"
xdotool mousemove 1025 36 click 1 # the search field
sleep 1
i0=$(cpu); sleep 4; i1=$(cpu)
k0=$(cpu)
xdotool type --delay 150 "$word"
sleep 3
k1=$(cpu)
import -window root "$T/02-searched.png"
for _ in $(seq 1 ${#word}); do xdotool key BackSpace; sleep 0.15; done
sleep 3
import -window root "$T/03-cleared.png"
hz=$(getconf CLK_TCK)
echo "idle: $(((i1 - i0) * 1000 / hz)) ms of CPU in 4 s"
echo "typing $word (${#word} keys, 150 ms apart, then 3 s): $(((k1 - k0) * 1000 / hz)) ms of CPU"
echo "per key: $((((k1 - k0) * 1000 / hz - (i1 - i0) * 1000 / hz * 45 / 40) / ${#word})) ms"
xdotool key Escape ctrl+q
sleep 3
kill "$APP" 2>/dev/null; wait "$APP" 2>/dev/null
kill "$XVFB"; wait "$XVFB" 2>/dev/null
echo "pictures in $T"
