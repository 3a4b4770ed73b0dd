#!/bin/sh
# Runs a program with a virtual display of its own: Xvfb picks a free display number and says
# which (-displayfd), so tests running side by side never share one. The display goes with the
# program.
#
#   run_with_display.sh PROGRAM [ARGUMENT...]
set -eu
folder="$(mktemp -d "${TMPDIR:-/tmp}/nivolo-display.XXXXXX")"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$folder"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tries=0
until [ -s "$folder/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "run_with_display.sh: Xvfb did not start" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$folder/display")"
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
