"""Prints what python3-feedparser reads of a feed document's channel as JSON: title, link, language,
the categories with their domains, ttl and the cloud element's attributes."""

import json
import sys

import feedparser


def main():
    parsed = feedparser.parse(sys.argv[1])
    feed = parsed.feed
    cloud = feed.get("cloud") or {}
    print(json.dumps({
        "bozo": bool(parsed.bozo),
        "title": feed.get("title", ""),
        "link": feed.get("link", ""),
        "language": feed.get("language", ""),
        "categories": [[tag.get("term", ""), tag.get("scheme") or ""] for tag in feed.get("tags", [])],
        "ttl": feed.get("ttl", ""),
        "cloud": {key: cloud.get(key, "") for key in ("domain", "port", "path", "registerprocedure", "protocol")},
    }, ensure_ascii=False))


main()
