#!/bin/bash
# Walks the remote folder browser in the real window under Xvfb, as a person would: the Settings tab
# of an imported feed, the FTP test server typed into its destination, Choose… beside the site
# folder asks for the password, lists the login folder; a double click opens "site", Choose makes it
# the site folder; Choose… beside the folder opens the browser inside the site folder, and "media"
# is chosen. Pictures of each step land in a temporary folder.
# Run from the source folder: bash scripts/with-test-servers.sh --only ftp bash tests/app/walk_browse.sh
set -u
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
mkdir -p "$NIVOLO_TEST_FTP_ROOT/site/media" "$NIVOLO_TEST_FTP_ROOT/site/Épisodes" "$NIVOLO_TEST_FTP_ROOT/other"
echo hi >"$NIVOLO_TEST_FTP_ROOT/site/index.html"; chmod -R 777 "$NIVOLO_TEST_FTP_ROOT"/*
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:97
Xvfb :97 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
PORT=${NIVOLO_TEST_FTP_URL##*:}
dbus-run-session -- build/default/src/app/nivolo tests/data/app/three-items.xml >"$T/nivolo.log" 2>&1 & APP=$!
sleep 6
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"; xdotool mousemove 640 400; xdotool key ctrl+3; sleep 1
xdotool mousemove 700 408 click 1; xdotool type --delay 10 127.0.0.1
xdotool mousemove 395 437 click --repeat 3 1; xdotool key ctrl+a; xdotool type --delay 10 "$PORT"; xdotool key Tab
xdotool mousemove 700 465 click 1; xdotool type --delay 10 "$NIVOLO_TEST_FTP_USER"; xdotool key Tab; sleep 0.5
xdotool mousemove 1023 547 click 1; sleep 2; import -window root "$T"/walk-password.png   # the password prompt
P=$(xdotool search --onlyvisible --name "Password Required" | head -1); xdotool windowfocus --sync "$P"
xdotool type --delay 10 "$NIVOLO_TEST_FTP_PASSWORD"
eval "$(xdotool getwindowgeometry --shell "$P")"
xdotool mousemove $((X + 18)) $((Y + 110)) click 1; xdotool key Return; sleep 3         # not in the keyring
import -window root "$T"/walk-home.png                                                     # the login folder
B=$(xdotool search --onlyvisible --name "Choose a Folder on the Server" | head -1)
eval "$(xdotool getwindowgeometry --shell "$B")"
xdotool mousemove $((X + 40)) $((Y + 95)) click --repeat 2 --delay 80 1; sleep 2       # "site" (second row)
import -window root "$T"/walk-site.png
xdotool key Return; sleep 1                                                               # Choose
xdotool mousemove 1023 603 click 1; sleep 3; import -window root "$T"/walk-inside.png   # below the site folder
B=$(xdotool search --onlyvisible --name "Choose a Folder on the Server" | head -1)
eval "$(xdotool getwindowgeometry --shell "$B")"
xdotool mousemove $((X + 40)) $((Y + 115)) click 1; xdotool key Return; sleep 1       # "media" (third row)
import -window root "$T"/walk-chosen.png
xdotool windowfocus --sync "$W"; xdotool key ctrl+q; sleep 3
kill $APP 2>/dev/null; wait $APP; kill $XVFB
echo "pictures in $T"
