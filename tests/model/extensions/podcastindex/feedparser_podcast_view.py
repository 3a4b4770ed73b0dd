"""Prints the Podlove chapter, Podcast Index and Spotify values feedparser reads from a feed
document as JSON. Used by tst_podcastindexfeedparser to compare them with what we wrote.

feedparser keeps one value per unknown element name (the last one) and drops the text of
unknown-namespace elements that carry attributes, so only those values are printed."""

import json
import sys

import feedparser


def chapters(entry):
    found = entry.get("psc_chapters") or {}
    return [{key: chapter.get(key, "") for key in ("start", "title", "href", "image")}
            for chapter in found.get("chapters", [])]


def transcript(entry):
    found = entry.get("podcast_transcript") or {}
    return {key: found.get(key, "") for key in ("url", "type", "language", "rel")}


def main():
    parsed = feedparser.parse(sys.argv[1])
    if parsed.bozo:
        sys.stderr.write("not well-formed: %s\n" % parsed.bozo_exception)
        return 1
    feed = parsed.feed
    view = {
        "podcast_guid": feed.get("podcast_guid", ""),
        "spotify_countryoforigin": feed.get("spotify_countryoforigin", ""),
        "spotify_limit": (feed.get("spotify_limit") or {}).get("recentcount", ""),
        "entries": [{"title": entry.get("title", ""), "chapters": chapters(entry), "transcript": transcript(entry)}
                    for entry in parsed.entries],
    }
    json.dump(view, sys.stdout, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
