#!/bin/bash
# Walks sharing a feed with people in the real window under Xvfb: the library goes into the cloud
# (a SQLite cloud file for user "alice"), Feed ▸ Add People to “Harbour Notes”… opens the share
# dialog, "alice" is refused and "carol" invited; the dialog then lists carol as invited, with the
# invitation address to copy and Stop Sharing. No window manager runs, so windows are raised by hand.
# Run from the source folder: bash tests/app/walk_share.sh
set -u
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:95
Xvfb :95 -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
# A first run makes the library; it then goes into the cloud at the next launch.
dbus-run-session -- build/default/src/app/nivolo tests/data/app/three-items.xml >"$T/nivolo1.log" 2>&1 & APP=$!
sleep 5
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name Nivolo | head -1)"; xdotool key ctrl+q; wait $APP
sqlite3 "$T/container/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite" "UPDATE Library SET storeInCloudDatabase=1;"
printf '[General]\nbackend=sqlite\nuser=alice\n[sqlite]\npath=%s/cloud.sqlite\n' "$T" >"$T/container/CloudAccount.ini"
dbus-run-session -- build/default/src/app/nivolo >"$T/nivolo2.log" 2>&1 & APP=$!
sleep 7
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 146 9 click 1; sleep 1; import -window root "$T"/share1-menu.png
xdotool mousemove 248 227 click 1; sleep 1.5
D=$(xdotool search --onlyvisible --name "Share Feed" | head -1)
xdotool windowfocus --sync "$D"; xdotool type --delay 20 "alice, carol"; sleep 0.5
import -window root "$T"/share2-typed.png
xdotool key Return; sleep 3; import -window root "$T"/share3-shared.png
xdotool key Escape; xdotool windowfocus --sync "$W"; xdotool key ctrl+q; sleep 3
kill $APP 2>/dev/null; wait $APP; kill $XVFB
echo "pictures in $T"
