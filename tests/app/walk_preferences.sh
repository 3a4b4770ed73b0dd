#!/bin/bash
# Walks the preferences window in the real window under Xvfb, as a person would: Ctrl+, opens it on
# General, Podcasts' strict validation switched on survives a relaunch, Escape closes the window,
# and each pane's Restore Defaults… asks and resets. Pictures of each step land in a temporary folder.
# Run from the source folder: bash tests/app/walk_preferences.sh
set -u
OUT=$(mktemp -d); T=$OUT/t; mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
echo "pictures in $OUT"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container DISPLAY=:94 XDG_CONFIG_HOME=$T/home/.config
Xvfb :94 -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 & XVFB=$!
sleep 1
INI=$T/home/.config/Corvantine/Nivolo.ini
launch() { dbus-run-session -- build/default/src/app/nivolo "$@" >>"$T/nivolo.log" 2>&1 & APP=$!; sleep 4;
  W=$(xdotool search --onlyvisible --name "— Nivolo" | head -1); xdotool windowfocus --sync "$W"; }
prefs() { xdotool key ctrl+comma; sleep 1; P=$(xdotool search --onlyvisible --name "Settings —" | head -1);
  xdotool windowfocus --sync "$P"; eval "$(xdotool getwindowgeometry --shell "$P")"; PX=$X; PY=$Y; PW=$WIDTH; PH=$HEIGHT; }
geom() { eval "$(xdotool getwindowgeometry --shell "$P")"; PX=$X; PY=$Y; PW=$WIDTH; PH=$HEIGHT; }
click() { xdotool mousemove $((PX + $1)) $((PY + $2)) click 1; sleep 0.6; }
pane() { case $1 in General) click 36 25;; Editor) click 94 25;; Podcasts) click 155 25;; Publishing) click 230 25;; esac; sleep 0.4; geom; }
reset() { click $((PW - 60)) $((PH - 20)); sleep 0.5; import -window root "$OUT/reset-question-$1.png"; xdotool key Return; sleep 0.5; }
quit() { xdotool windowfocus --sync "$W"; xdotool key ctrl+q; for i in $(seq 20); do kill -0 $APP 2>/dev/null || break; sleep 0.5; done;
  kill -0 $APP 2>/dev/null && { echo "did not quit"; kill $APP; }; }

launch tests/data/app/three-items.xml
prefs; echo "opened: $(xdotool getwindowname $P)"
pane Podcasts; echo "now: $(xdotool getwindowname $P)"
click 27 197   # strict validation on
import -window root "$OUT/w-podcasts-on.png"
xdotool key Escape; sleep 0.5
xdotool search --onlyvisible --name "Settings —" >/dev/null && echo "Escape left the window open" || echo "Escape closed the window"
quit
echo "stored after run 1: $(grep -c 'NVLPodcastsUseStrictValidation=true' "$INI")"

launch
prefs; echo "run 2 opens on: $(xdotool getwindowname $P)"
pane Podcasts
import -window root "$OUT/w-podcasts-kept.png"
reset Podcasts
import -window root "$OUT/w-podcasts-reset.png"
for each in Publishing Editor General; do pane $each; import -window root "$OUT/w-$each.png"; reset $each; done
import -window root "$OUT/w-after-resets.png"
quit
echo "stored after resets: $(grep -c 'NVLPodcastsUseStrictValidation' "$INI")"
kill $XVFB
