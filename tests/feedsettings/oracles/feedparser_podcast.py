"""Prints what python3-feedparser reads of a podcast's channel as JSON: the artwork address, the
categories (term and scheme, subcategories after their category), the type, the advisory and the
owner's name and e-mail address."""

import json
import sys

import feedparser


def main(path):
    feed = feedparser.parse(path).feed
    owner = feed.get("publisher_detail") or {}
    view = {
        "image": (feed.get("image") or {}).get("href", ""),
        "tags": [tag.get("term", "") for tag in feed.get("tags", [])],
        "type": feed.get("itunes_type", ""),
        "explicit": feed.get("itunes_explicit"),
        "ownerName": owner.get("name", ""),
        "ownerEmail": owner.get("email", ""),
        "title": feed.get("title", ""),
    }
    print(json.dumps(view))


main(sys.argv[1])
