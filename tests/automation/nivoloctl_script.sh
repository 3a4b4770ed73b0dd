#!/bin/sh
# nivoloctl from a shell script, as the user guide shows it: an item with an enclosure, found, changed,
# exported and read by a feed reader, then removed; and the exit statuses.
set -u
ctl="$NIVOLOCTL"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_status() { # expected, then the command
  want="$1"; shift
  "$@" >/dev/null 2>&1; got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want"
}

cd "$TEST_FILES" || exit 1
head -c 4096 /dev/urandom > episode.mp3
# A relative path is made absolute for the service.
line=$("$ctl" add-new-item-to-feed "feed=$SCRIPT_FEED" "title=Zürich calling" enclosureUploadFile=episode.mp3) || fail "add"
item=$(printf '%s\n' "$line" | cut -f1)
[ -n "$item" ] || fail "no identifier in: $line"
[ "$("$ctl" get "item:$item" scriptEnclosureUploadFile)" = "$TEST_FILES/episode.mp3" ] || fail "the enclosure file"
"$ctl" find-items "feed=$SCRIPT_FEED" title=zurich | cut -f1 | grep -qx "$item" || fail "find by a folded title"
"$ctl" find-feeds "name=Notes from the Workshop" | cut -f1 | grep -qx "$IMPORTED_FEED" || fail "find an imported feed by name"
"$ctl" set "item:$item" scriptPodcastEpisode 42 || fail "set"
[ "$("$ctl" get "item:$item" scriptPodcastEpisode)" = "42" ] || fail "get after set"
"$ctl" --json get "item:$item" | /usr/bin/python3 -c 'import json, sys; d = json.load(sys.stdin); sys.exit(d["scriptPodcastEpisode"] != 42)' \
  || fail "--json"
"$ctl" export-feed "feed=$SCRIPT_FEED" -o export.xml || fail "export"
/usr/bin/python3 - "$item" <<'PY' || fail "feedparser reads the export"
import sys, feedparser
parsed = feedparser.parse("export.xml")
sys.exit(parsed.bozo or "Zürich calling" not in [e.get("title") for e in parsed.entries])
PY
# The same document to standard output (its build date may be a second later).
"$ctl" export-feed "feed=$SCRIPT_FEED" | grep -v lastBuildDate > stdout.xml
grep -v lastBuildDate export.xml | cmp -s - stdout.xml || fail "export to standard output"
# After "--" a value may begin with "-"; options still stand anywhere before it.
"$ctl" set "item:$item" title -- "-- a title with dashes" || fail "set after --"
"$ctl" -- set "item:$item" title "-5 minus" || fail "-- first"
[ "$("$ctl" get "item:$item" title)" = "-5 minus" ] || fail "a title beginning with -"
"$ctl" get "item:$item" title --json -- >/dev/null || fail "an option before a trailing --"
expect_status 64 "$ctl" set "item:$item" title "-x"
"$ctl" --version | grep -Eqx 'nivoloctl [0-9]+\.[0-9]+\.[0-9]+' || fail "--version"
"$ctl" remove-items "items=$item" || fail "remove"
[ -z "$("$ctl" find-items "feed=$SCRIPT_FEED" "title=Zürich calling")" ] || fail "the item is still there"

# Direct calls resolve as the intent path does: texts trimmed, a blank title and an enclosure that
# is no file refused with the reason.
padded=$("$ctl" add-new-item-to-feed "feed=$PLAIN_FEED" "title=  From nivoloctl  " | cut -f1) || fail "a padded title"
[ "$("$ctl" get "item:$padded" title)" = "From nivoloctl" ] || fail "the padded title is stored trimmed"
"$ctl" remove-items "items=$padded" >/dev/null || fail "remove the padded item"
blank=$("$ctl" add-new-item-to-feed "feed=$PLAIN_FEED" "title=   " 2>&1) && fail "a blank title is taken"
case "$blank" in *"title"*"value"*) ;; *) fail "no reason for the blank title: $blank" ;; esac
mkfifo pipe.mp3 && mkdir folder.mp3
for enclosure in pipe.mp3 folder.mp3; do
  refused=$("$ctl" add-new-item-to-feed "feed=$SCRIPT_FEED" title=Piped "enclosureUploadFile=$enclosure" 2>&1) \
    && fail "the enclosure $enclosure is taken"
  case "$refused" in *"not a file"*) ;; *) fail "no reason for the enclosure $enclosure: $refused" ;; esac
done
[ -z "$("$ctl" find-items "feed=$SCRIPT_FEED" title=Piped)" ] || fail "a refused call left an item"
"$ctl" set "item:$FIRST_ITEM" scriptLink https://example.com/episode || fail "set an absolute link"
expect_status 1 "$ctl" set "item:$FIRST_ITEM" scriptLink "not a url"
[ "$("$ctl" get "item:$FIRST_ITEM" scriptLink)" = "https://example.com/episode" ] || fail "a relative link was stored"

# Exit statuses.
expect_status 0 "$ctl" get app rootFolder
expect_status 64 "$ctl" frobnicate
expect_status 64 "$ctl" find-items colour=blue
expect_status 100 "$ctl" set-properties-on-item item=gone title=x
expect_status 2 "$ctl" move "feed:$PLAIN_FEED" "feed:$PLAIN_FEED"
expect_status 100 "$ctl" move "folder:$OUTER_FOLDER" "folder:$INNER_FOLDER"
expect_status 1 "$ctl" get "feed:no-such-feed" name
expect_status 1 "$ctl" publish "feed:$PLAIN_FEED"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus expect_status 69 "$ctl" get app rootFolder

echo "$failures failures"
[ "$failures" -eq 0 ]
