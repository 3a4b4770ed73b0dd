"""Prints the Apple Podcasts values feedparser reads from a feed document as one flat JSON object
(not the channel author, which feedparser takes from the owner as well):
"feed.<key>" for the channel, "item[<guid>].<key>" for each item, absent keys left out. Used by
tst_podcastfeedparser to compare what feedparser sees with what our writer wrote."""

import json
import sys

import feedparser

FEED_KEYS = ("subtitle", "summary", "itunes_block", "itunes_new-feed-url", "itunes_complete",
             "itunes_type")
ITEM_KEYS = ("author", "subtitle", "summary", "itunes_block", "itunes_duration", "itunes_season",
             "itunes_episode", "itunes_episodetype", "itunes_title", "itunes_isclosedcaptioned")


def add_values(view, prefix, source, keys):
    for key in keys:
        if key in source and source[key] not in (None, ""):
            view[prefix + key] = str(source[key])
    image = source.get("image") or {}
    if image.get("href"):
        view[prefix + "image"] = image["href"]


def main(path):
    parsed = feedparser.parse(path)
    view = {}
    add_values(view, "feed.", parsed.feed, FEED_KEYS)
    publisher = parsed.feed.get("publisher_detail") or {}
    for key in ("name", "email"):
        if publisher.get(key):
            view["feed.owner_" + key] = publisher[key]
    terms = [tag.get("term") for tag in parsed.feed.get("tags") or [] if tag.get("scheme") == "http://www.itunes.com/"]
    if terms:
        view["feed.itunes_terms"] = "|".join(terms)
    for entry in parsed.entries:
        add_values(view, "item[%s]." % entry.get("id", ""), entry, ITEM_KEYS)
    json.dump(view, sys.stdout, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
