#!/bin/bash
# Walks the links road in the real window under Xvfb: with Nivolo running on an imported feed, a second
# `nivolo 'nivolo://add?title=From%20a%20link'` adds a draft at the top of the selected feed, selected in the
# list; `nivolo 'nivolo://Add?title=T'` adds nothing; a relative path given from another folder is imported.
# dunst runs in the session, so the log says "User notifications granted.".
# Run from the source folder: bash tests/app/walk_entry_points.sh
set -u
build=build/default
T=$(mktemp -d); mkdir -p "$T/home" "$T/run" "$T/elsewhere"; chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
display=:$((90 + RANDOM % 50)); export DISPLAY=$display
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
printf '[global]\n    origin = top-left\n    offset = 0x0\n    mouse_left_click = do_action, close_current\n[urgency_normal]\n    timeout = 0\n' >"$T/dunstrc"
sed 's|<title>Harbour Notes</title>|<title>Relative Notes</title>|' tests/data/app/three-items.xml >"$T/elsewhere/relative.xml"
nivolo=$PWD/$build/src/app/nivolo
dbus-run-session -- bash -c "dunst -conf '$T/dunstrc' & sleep 1; exec '$nivolo' tests/data/app/three-items.xml" \
  >"$T/session.log" 2>&1 & APP=$!
sleep 5
"$nivolo" 'nivolo://add?title=From%20a%20link'; echo "second launch: $?"
sleep 1; import -window root "$T/walk-link.png"
"$nivolo" 'nivolo://Add?title=T'; echo "capital host: $?"
(cd "$T/elsewhere" && "$nivolo" relative.xml); echo "relative path: $?"
sleep 2; import -window root "$T/walk-relative.png"
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"; xdotool key ctrl+q; sleep 3
kill $APP 2>/dev/null; wait $APP; kill $XVFB
grep -E "User notifications|Ignoring" "$NIVOLO_CONTAINER_DIR/Logs/Nivolo.log"
echo "pictures and log in $T"
