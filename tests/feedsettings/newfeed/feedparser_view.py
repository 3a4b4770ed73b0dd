"""Prints what feedparser reads from a feed file, as JSON: the channel's title, link and
description, the items' titles, and whether the document was well-formed."""
import json
import sys

import feedparser

document = feedparser.parse(sys.argv[1])
print(json.dumps({
    "bozo": bool(document.bozo),
    "title": document.feed.get("title", ""),
    "link": document.feed.get("link", ""),
    "description": document.feed.get("description", ""),
    "items": [entry.get("title", "") for entry in document.entries],
}))
