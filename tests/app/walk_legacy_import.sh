#!/usr/bin/env bash
# Walks the older-library import in the real window under Xvfb: a first launch (the Cloud Sync
# question cancelled) takes the first-run sheet's Import Older Library > Choose Library Folder…,
# then File > Import Older Library… imports the same generated older library again; each time the
# folder dialog with its accessory, the permission question for the file outside the older
# library and the permission dialog are answered as a person would. Pictures of each step go to
# OUT (default: build/default/walk). Not part of CTest: it needs xdotool and a free display, and is
# run by hand when the import window changes. Coordinates are those of a 1600x1000 screen.
# Usage: walk_legacy_import.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
out=${2:-$build/walk}
nivolo="$build/src/app/nivolo"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
python3 "$here/../legacyimport/generate_older_libraries.py" "$T/older"
# One older library in the folder, beside its feeds.
find "$T/older" -maxdepth 1 \( -name '*.nvlib' -o -name '*.nvlibrary' \) ! -name archive-300.nvlib -exec rm -rf {} +
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
export QT_STYLE_OVERRIDE=Fusion
display=:$((90 + RANDOM % 50))
export DISPLAY=$display
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$T"' EXIT
sleep 1

window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
shot() { import -window root "$out/$1.png"; }
focus() { xdotool windowfocus --sync "$(window "$1")"; sleep 0.3; }

# The folder dialog: the older library's folder typed in, then Import; the question: Continue;
# the permission dialog opens on the outside file, already chosen: Return.
importThroughDialogs() {
  focus "Choose the Older"
  xdotool type --delay 10 "$T/older"
  xdotool key Escape
  shot "legacy-import-$1-folder"
  xdotool key Return
  focus "needs permission"
  shot "legacy-import-$1-question"
  xdotool key Return
  focus "Give Permission"
  shot "legacy-import-$1-permission"
  xdotool key Return
  sleep 3
}

dbus-run-session -- "$nivolo" >"$T/nivolo.log" 2>&1 &
APP=$!
focus "Use Cloud Sync"
xdotool key Escape
focus "Welcome to Nivolo"
xdotool mousemove 622 396 click 1 # Import Older Library
sleep 1
xdotool mousemove 697 440 click 1 # Choose Library Folder…
importThroughDialogs first-run
shot legacy-import-first-run-done

focus "^Nivolo$"
xdotool key alt+f
sleep 0.5
xdotool mousemove 100 161 click 1 # File > Import Older Library…
importThroughDialogs menu
shot legacy-import-menu-done

focus "^Nivolo$"
xdotool key ctrl+q
for _ in 1 2 3 4 5; do kill -0 $APP 2>/dev/null || break; sleep 1; done
if kill -0 $APP 2>/dev/null; then
  echo "Nivolo did not quit" >&2
  exit 1
fi
echo "Pictures in $out"
