#!/usr/bin/env bash
# Walks the real window under Xvfb as a new podcaster does: the first-run sheet's Podcast tile;
# Create on the untouched editor shows the artwork alert, whose upload choice opens the file chooser;
# a 1400-pixel JPEG that ImageMagick made is chosen; the fields are typed through their mnemonics;
# the category (with its subcategory), type and advisory are chosen from their pop-ups when the
# editor shows them; Create makes the podcast; Ctrl+Q quits and the library holds it. Pictures of
# each step go to OUT (default: build/default/walk-new-podcast). Not part of CTest: it needs xdotool
# and a free display, and is run by hand when these steps change.
# Usage: walk_new_podcast.sh [BUILD_DIR] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/default}
out=${2:-$build/walk-new-podcast}
nivolo="$build/src/app/nivolo"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
export QT_STYLE_OVERRIDE=Fusion QT_QPA_PLATFORMTHEME=xdgdesktopportal-none
display=:$((140 + RANDOM % 50))
export DISPLAY=$display
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; cp "$T/nivolo.log" "$out/" 2>/dev/null; rm -rf "$T"' EXIT
sleep 1
convert -size 1400x1400 plasma: -units PixelsPerInch -density 72 "$T/art.jpg"

window() { timeout 15 xdotool search --sync --onlyvisible --name "$1" | head -1; }
shot() { import -window root "$out/$1.png"; }
# No window manager runs: focus goes where a window manager would put it.
focus() { xdotool windowfocus --sync "$1"; sleep 0.3; }
fail() { shot failure; echo "FAIL: $1"; exit 1; }

"$nivolo" >>"$T/nivolo.log" 2>&1 &
APP=$!
W=$(window 'Nivolo$')
S=$(window '^Welcome to Nivolo$')
focus "$S"
xdotool mousemove 640 400
# Home selects Standard, Right the Podcast tile.
xdotool key Home Right Return
sleep 1
shot podcast-editor

# Create on the untouched editor: the artwork alert.
xdotool key Return
A=$(window '^Artwork is required.$') || fail "no artwork alert"
focus "$A"
shot artwork-alert
xdotool key alt+u
sleep 0.3
shot artwork-alert-upload
xdotool key Return
sleep 0.5
F=$(window "^Choose the podcast's artwork$") || fail "no file chooser after Continue"
focus "$F"
shot file-chooser
xdotool type --delay 10 "$T/art.jpg"
xdotool key Return
sleep 1
focus "$S"
shot artwork-chosen

xdotool key alt+t
xdotool type --delay 10 "Harbour Voices"
xdotool key alt+l
xdotool type --delay 10 "https://example.org/harbour"
xdotool key alt+a
xdotool type --delay 10 "Mara Quay"
xdotool key alt+d
xdotool type --delay 10 "Voices of the old harbour."
xdotool key alt+n
xdotool type --delay 10 "Mara Quay"
xdotool key alt+e
xdotool type --delay 10 "mara@example.org"
# The choosers, when the editor has them: the first category with a subcategory, Serial, Clean.
if [ "${WALK_CHOOSERS:-1}" = 1 ]; then
  # Each pop-up opens with Alt+Down; Return there chooses (on the closed pop-up it would create).
  xdotool key alt+c alt+Down
  sleep 0.5
  xdotool key Down Down Down Return
  sleep 0.3
  xdotool key alt+y alt+Down
  sleep 0.5
  xdotool key End Return
  sleep 0.3
  xdotool key alt+v alt+Down
  sleep 0.5
  xdotool key End Return
  sleep 0.3
fi
shot podcast-filled
xdotool key alt+e Return
sleep 1
if xdotool search --onlyvisible --name 'some information is missing' >/dev/null 2>&1; then
  M=$(window 'some information is missing')
  focus "$M"
  shot missing-information
  fail "the podcast was refused after every field was filled"
fi
if xdotool search --onlyvisible --name '^Welcome to Nivolo$' >/dev/null 2>&1; then
  fail "the first-run sheet is still open after Create"
fi
W=$(window 'Harbour Voices — Nivolo$') || fail "the podcast is not selected"
focus "$W"
sleep 0.5
shot library-window
xdotool key ctrl+q
waited=0
while kill -0 "$APP" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
kill -0 "$APP" 2>/dev/null && fail "the process still runs 10 s after Ctrl+Q"
database=$(find "$T/container" -name '*.sqlite' | head -1)
[ -n "$database" ] || fail "no library file in the container"
# Read whole before grep looks (grep -q would end the pipe early).
channels=$(sqlite3 "$database" "select * from FeedChannelAttributes")
categories=$(sqlite3 "$database" "select * from PodcastCategory")
grep -q "Harbour Voices" <<<"$channels" || fail "the library does not hold the podcast"
grep -q "Arts" <<<"$categories" || fail "the library does not hold the category"
echo "walk ended; pictures in $out"
