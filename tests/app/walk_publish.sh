#!/bin/bash
# Walks the road of publishing in the real window under Xvfb, as a person would: Publish on an imported feed
# with no publishing set up brings the setup sheet with Continue; the FTP test server is typed into it; with
# confirmation off and no password the publish fails at once and the activity window keeps
# "Cannot publish “Harbour Notes”" with the transport's "No password provided.".
# Run from the source folder: bash scripts/with-test-servers.sh --only ftp bash tests/app/walk_publish.sh
set -u
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:94
Xvfb :94 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
PORT=$(python3 -c "import urllib.parse,os;print(urllib.parse.urlparse(os.environ['NIVOLO_TEST_FTP_URL']).port)")
dbus-run-session -- build/default/src/app/nivolo tests/data/app/three-items.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"; xdotool mousemove 640 400
xdotool key ctrl+shift+p; sleep 2
xdotool type --delay 10 127.0.0.1
xdotool mousemove 420 204 click --repeat 3 1; xdotool key ctrl+a; xdotool type --delay 10 "$PORT"
xdotool mousemove 590 232 click 1; xdotool type --delay 10 "$NIVOLO_TEST_FTP_USER"
xdotool mousemove 590 342 click 1; xdotool type --delay 10 "https://example.org/"
sleep 1; import -window root "$T"/walk2-setup.png
xdotool key Return; sleep 4; import -window root "$T"/walk2-after.png
xdotool windowfocus --sync "$W"; xdotool key alt+w; sleep 1; xdotool key Return; sleep 1; import -window root "$T"/walk2-activity.png
ls -la "$NIVOLO_TEST_FTP_ROOT"; date -u +%T
xdotool windowfocus --sync "$W"; xdotool key ctrl+q; sleep 3
kill $APP 2>/dev/null; wait $APP; kill $XVFB
echo "pictures in $T"
