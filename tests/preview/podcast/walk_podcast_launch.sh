# Sourced by the podcast page's walks once walk_setup.sh has run: launches nivolo importing
# $T/podcast.xml (APP is its process), cancels the first launch's Cloud Sync question, clicks the
# feed, shows the Items tab with Ctrl+2 and clicks the first episode, waiting SETTLE seconds (default
# 1) for its page.
"$nivolo" "$T/podcast.xml" >"$T/nivolo.log" 2>&1 &
APP=$!
sleep 5
if Q=$(xdotool search --onlyvisible --name "Use Cloud Sync" | head -1) && [ -n "$Q" ]; then
  xdotool windowfocus --sync "$Q" key Escape
  sleep 1
fi
W=$(xdotool search --onlyvisible --name Nivolo | head -1)
xdotool windowfocus --sync "$W"
xdotool mousemove 88 69 click 1
sleep 0.5
xdotool key ctrl+2
sleep 0.3
xdotool mousemove 300 75 click 1
sleep "${SETTLE:-1}"
