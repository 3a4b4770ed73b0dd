#!/bin/bash
# Walks small faults of the shell in the real window under Xvfb (1600×1000, no window manager): Ctrl+Q on
# the first-run sheet quits; the activity window moved below the screen's edge comes back wholly inside it
# when shown again; unticking the FTP options' certificate check shows its warning whole (the sheet grows).
# Run from the source folder: bash tests/app/walk_shell_details.sh; pictures in $T (printed at the end).
set -u
T=$(mktemp -d); mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config DISPLAY=:95
Xvfb :95 -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
focus() { xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "$1" | head -1)"; }
dbus-run-session -- build/default/src/app/nivolo >"$T/nivolo.log" 2>&1 & APP=$!
sleep 5
focus "Welcome to Nivolo"; xdotool key ctrl+q; sleep 3
kill -0 $APP 2>/dev/null && echo "FAULT: Ctrl+Q on the first-run sheet did not quit" || echo "first-run sheet: Ctrl+Q quit"
dbus-run-session -- build/default/src/app/nivolo "$PWD/tests/data/app/three-items.xml" >"$T/nivolo2.log" 2>&1 & APP=$!
sleep 6
focus "Harbour Notes"; xdotool key alt+w; sleep 1; xdotool key a; sleep 2
A=$(xdotool search --onlyvisible --name "^Activity$" | head -1)
xdotool windowmove "$A" 2 900; sleep 1; focus "^Activity$"; xdotool key Escape; sleep 1
focus "Harbour Notes"; xdotool key alt+w; sleep 1; xdotool key a; sleep 2
A=$(xdotool search --onlyvisible --name "^Activity$" | head -1)
eval "$(xdotool getwindowgeometry --shell "$A")"
[ $((Y + HEIGHT)) -le 1000 ] && echo "activity window inside: y=$Y height=$HEIGHT" || echo "FAULT: activity window at y=$Y height=$HEIGHT"
import -window root "$T/activity.png"
focus "^Activity$"; xdotool key Escape; sleep 1
focus "Harbour Notes"; xdotool key ctrl+3; sleep 2
# The feed server's Options… button, then the certificate switch (the last of the sheet's six).
xdotool mousemove 546 566 click 1; sleep 2
S=$(xdotool search --onlyvisible --name "FTP Server Options" | head -1)
eval "$(xdotool getwindowgeometry --shell "$S")"; before=$HEIGHT
xdotool mousemove 390 369 click 1; sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$S")"
echo "FTP options sheet: $before high, $HEIGHT with the warning"
import -window root "$T/ftp-options-warning.png"
focus "FTP Server Options"; xdotool key Escape; sleep 1
focus "Harbour Notes"; xdotool key ctrl+q
wait $APP; kill $XVFB
echo "pictures in $T"
