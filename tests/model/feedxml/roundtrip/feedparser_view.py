"""Prints what feedparser reads from a feed document as JSON, in a form that does not depend on the
feed's format: text with its markup taken out, dates in UTC, addresses decoded. Used by
tst_feedparserroundtrip to compare a feed with the document written from it."""

import html.parser
import json
import sys
import urllib.parse

import feedparser

MARKUP_TYPES = ("text/html", "application/xhtml+xml")


class _TextCollector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def plain_text(value, content_type):
    value = value or ""
    if content_type in MARKUP_TYPES:
        collector = _TextCollector()
        collector.feed(value)
        collector.close()
        value = " ".join(collector.parts)
    return " ".join(value.split())


def detail_text(entry, key):
    detail = entry.get(key + "_detail") or {}
    return plain_text(entry.get(key), detail.get("type"))


def address(value):
    return urllib.parse.unquote(value or "")


def date(entry):
    parsed = entry.get("published_parsed") or entry.get("updated_parsed")
    return "%04d-%02d-%02dT%02d:%02d:%02dZ" % tuple(parsed[:6]) if parsed else ""


def description(entry):
    # An empty or blank full content says as little as none: readers show the summary then.
    contents = entry.get("content") or []
    if contents:
        text = plain_text(contents[0].get("value"), contents[0].get("type"))
        if text:
            return text
    return detail_text(entry, "summary")


def enclosures(entry):
    found = []
    for enclosure in entry.get("enclosures") or []:
        item = {"href": address(enclosure.get("href")), "type": enclosure.get("type", "")}
        # A length of 0 says as little as none.
        if enclosure.get("length") not in (None, "", "0"):
            item["length"] = enclosure.get("length")
        found.append(item)
    return found


def chapters(entry):
    found = []
    for chapter in (entry.get("psc_chapters") or {}).get("chapters") or []:
        start = chapter.get("start_parsed")
        found.append({
            "title": chapter.get("title", ""),
            "start": start.total_seconds() if start is not None else chapter.get("start", ""),
        })
    return found


def seconds(duration):
    """A duration as seconds, whether written as [[H:]M:]S or as a number of seconds."""
    duration = (duration or "").strip()
    if not duration:
        return ""
    try:
        total = 0.0
        for part in duration.split(":"):
            total = total * 60 + float(part)
        return total
    except ValueError:
        return duration


def podcast(entry):
    """The Apple Podcasts values directories read; the caption flag under either of its names."""
    captioned = entry.get("itunes_isclosedcaptioned") or entry.get("itunes_isclosecaptioned") or ""
    return {
        "explicit": entry.get("itunes_explicit"),
        "captioned": captioned.strip().lower(),
        "season": (entry.get("itunes_season") or "").strip(),
        "episode": (entry.get("itunes_episode") or "").strip(),
        "duration": seconds(entry.get("itunes_duration")),
    }


def owner(feed):
    detail = feed.get("publisher_detail") or {}
    return {"name": detail.get("name", ""), "email": detail.get("email", "")}


def main(path):
    parsed = feedparser.parse(path)
    entries = [
        {
            "title": detail_text(entry, "title"),
            "link": address(entry.get("link")),
            "date": date(entry),
            "description": description(entry),
            "enclosures": enclosures(entry),
            "chapters": chapters(entry),
            "podcast": podcast(entry),
        }
        for entry in parsed.entries
    ]
    entries.sort(key=lambda entry: entry["title"])
    view = {
        "title": detail_text(parsed.feed, "title"),
        "link": address(parsed.feed.get("link")),
        "explicit": parsed.feed.get("itunes_explicit"),
        "owner": owner(parsed.feed),
        "entries": entries,
    }
    json.dump(view, sys.stdout, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
