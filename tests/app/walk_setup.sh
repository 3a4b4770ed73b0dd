# Sourced by the walks of the item window: a private home, runtime folder, container and settings
# in a temporary folder, and an Xvfb display of 1280×800 on a free number, both gone at the end.
# Expects build and out; sets T, nivolo, feed, library and DISPLAY (WALK_DISPLAY picks the number).
nivolo="$build/src/app/nivolo"
feed="$here/../data/app/three-items.xml"
mkdir -p "$out"
T=$(mktemp -d)
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run NIVOLO_CONTAINER_DIR=$T/container XDG_CONFIG_HOME=$T/config
display=${WALK_DISPLAY:-:$((90 + RANDOM % 50))}
export DISPLAY=$display
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$T/xvfb.log" 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$T"' EXIT
sleep 1
library="$NIVOLO_CONTAINER_DIR/Nivolo/Nivolo Library.nvllib/Nivolo.sqlite"
