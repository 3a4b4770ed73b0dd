#!/usr/bin/env bash
# Walks the real window under Xvfb the way a person sets up publishing: a feed imported from the
# command line, the Settings tab (Ctrl+3), FTP typed into the feed's server form (address, user,
# keeping the password off, password, site folder, web address), Feed ▸ Publish Setup… and Save;
# after quitting, the library holds the address and never the password. The clicks are at the
# places the fields have at 1280×800 with the DejaVu fonts; the pictures go into the folder given.
#
#   tests/feedsettings/walk_settings_tab.sh [OUTPUT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=${1:-$(mktemp -d)}
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:93
cat > "$T/harbour.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Harbour Notes</title><link>https://example.com/</link>
<description>Tide tables</description>
<item><title>Spring tides</title><description>High water at noon.</description></item>
</channel></rss>
XML
Xvfb :93 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$T"' EXIT
sleep 1
dbus-run-session -- build/default/src/app/nivolo "$T/harbour.xml" >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
xdotool key ctrl+3; sleep 1
import -window root "$OUT/walk-settings-tab.png"
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
# The General group comes first: seven turns of the wheel bring the feed's server form up.
xdotool mousemove 700 300; for _ in 1 2 3 4 5 6 7; do xdotool click 5; sleep 0.1; done; sleep 0.5
click 720 178; xdotool type --delay 20 '127.0.0.1'
click 720 235; xdotool type --delay 20 'ftptest'
click 388 290                                         # keep the password in the keyring: off
click 720 263; xdotool type --delay 20 'ftppass'
click 680 317; xdotool type --delay 20 'public_html'
click 720 345; xdotool type --delay 20 'https://example.com/'
xdotool key Tab; sleep 0.5
import -window root "$OUT/walk-settings-tab-ftp.png"
click 140 8; sleep 0.5                                # Feed
click 196 183; sleep 1                                # Publish Setup…
import -window root "$OUT/walk-publish-setup.png"
xdotool search --onlyvisible --name 'Publish Setup' >/dev/null
click 696 524; sleep 1                                # Save
if xdotool search --onlyvisible --name 'Publish Setup' >/dev/null; then
  echo "walk: the setup sheet stayed open" >&2; exit 1
fi
xdotool windowfocus --sync "$W"; xdotool key ctrl+q
wait $APP
DB="$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"
addresses=$(sqlite3 "$DB" .dump | grep -c 127.0.0.1 || true)
passwords=$(sqlite3 "$DB" .dump | grep -c ftppass || true)
echo "walk: lines with the address $addresses, with the password $passwords; pictures in $OUT"
[ "$addresses" -gt 0 ] && [ "$passwords" -eq 0 ]
