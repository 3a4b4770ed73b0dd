#!/usr/bin/python3
"""Reads a published feed the way podcast clients and updaters do, and compares what they read with
what the person typed.

  check_feed.py [--dump] FEED_URL EXPECTED.json
  check_feed.py --compare ORIGINAL_URL COPY_URL

The feed is fetched from FEED_URL (the test HTTP server, or the S3 server itself), checked with
`xmllint --noout`, and read by podcastparser and feedparser; every enclosure and picture the
expectations name is downloaded from the address the feed gives and compared by SHA-256. Prints
one line per difference and exits 1 when there is any, 2 when the feed cannot be read at all, 0
otherwise. --dump prints what both readers made of the feed first.

EXPECTED.json holds only what the path set; a key left out is not checked:

  {"item_count": 2,
   "channel": {"title", "link", "description", "language", "author", "type",
               "explicit": bool, "owner": {"name", "email"},
               "categories": [["Technology"], ["Arts", "Design"]],
               "rss_categories": [{"term", "domain"}],
               "artwork": {"url", "sha256"}},
   "items": [{"title", "guid", "link", "published": "2024-05-01T10:00:00Z",
              "description_text": plain text as clients show it,
              "description_html_contains": ["<b>word</b>", ...],
              "enclosure": {"url", "type", "length", "sha256"},
              "duration": seconds, "season", "episode", "episode_type", "explicit": bool,
              "artwork": {"url", "sha256"}, "categories": [...],
              "chapters": [{"start": seconds, "title"}],
              "appcast": {"version", "short_version", "ed_signature": true}}],
   "appcast": {"public_key": base64 of the 32-byte Ed25519 public key}}

--compare reads two feeds (a file and what an export made of it) the same way and lists every
field in which the clients read the copy otherwise than the original; the feeds' own build dates
and generator are left out, as an export writes its own.

Items are matched by "guid" when the expectation gives one, else by "title". An item's
"ed_signature" verifies the enclosure's sparkle:edSignature over the downloaded file with the
public key (turned into PEM for `openssl pkeyutl -verify -pubin -rawin`), and checks that the same
signature fails once one byte of the file is changed.
"""

import base64
import calendar
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import urllib.request
import xml.etree.ElementTree as ElementTree
from datetime import datetime

import feedparser
import podcastparser

SPARKLE = "{http://www.andymatuschak.org/xml-namespaces/sparkle}"
# An Ed25519 SubjectPublicKeyInfo is this DER prefix and the 32 raw key bytes.
ED25519_SPKI_PREFIX = bytes.fromhex("302a300506032b6570032100")
FETCH_LIMIT = 512 * 1024 * 1024


class Checker:
    def __init__(self, feed_url, expected, folder):
        self.feed_url = feed_url
        self.expected = expected
        self.folder = folder
        self.differences = []
        self.downloads = {}

    def differ(self, field, expected, reader, read):
        self.differences.append("%s: expected %r, %s read %r" % (field, expected, reader, read))

    def compare(self, field, expected, readings):
        """readings: (reader name, value) pairs; each must equal the expectation."""
        for reader, value in readings:
            if value != expected:
                self.differ(field, expected, reader, value)

    def fetch(self, url):
        if url not in self.downloads:
            try:
                with urllib.request.urlopen(url, timeout=30) as answer:
                    self.downloads[url] = answer.read(FETCH_LIMIT)
            except Exception as error:  # every failure is a difference, named by its address
                self.downloads[url] = error
        return self.downloads[url]

    def compare_bytes(self, field, url, sha256):
        data = self.fetch(url)
        if isinstance(data, Exception):
            self.differences.append("%s: %s could not be downloaded: %s" % (field, url, data))
            return None
        digest = hashlib.sha256(data).hexdigest()
        if digest != sha256:
            self.differ(field + ".sha256", sha256, "download of " + url, digest)
        return data

    def run(self, dump):
        feed_bytes = self.fetch(self.feed_url)
        if isinstance(feed_bytes, Exception):
            print("%s: the feed could not be downloaded: %s" % (self.feed_url, feed_bytes))
            return 2
        feed_file = os.path.join(self.folder, "feed.xml")
        with open(feed_file, "wb") as handle:
            handle.write(feed_bytes)
        lint = subprocess.run(["xmllint", "--noout", feed_file], capture_output=True, text=True)
        if lint.returncode != 0:
            self.differences.append("xmllint --noout: %s" % lint.stderr.strip())
        try:
            with open(feed_file, "rb") as handle:
                podcast = podcastparser.parse(self.feed_url, handle)
        except Exception as error:  # a feed podcast clients cannot read is the first difference
            self.differences.append("podcastparser cannot read the feed: %s" % error)
            podcast = None
        parsed = feedparser.parse(feed_bytes)
        if parsed.bozo:
            self.differences.append("feedparser: the feed is not well-formed: %s" % parsed.get("bozo_exception"))
        try:
            tree = ElementTree.fromstring(feed_bytes)
        except ElementTree.ParseError:
            tree = None
        if dump:
            print(json.dumps({"podcastparser": podcast, "feedparser": parsed}, indent=1, default=str))
        if tree is not None and podcast is not None:
            self.check_channel(podcast, parsed.feed)
            self.check_items(podcast["episodes"], parsed.entries, tree)
        for line in self.differences:
            print(line)
        return 1 if self.differences else 0

    def check_channel(self, podcast, feed):
        channel = self.expected.get("channel", {})
        for key, podcast_key, feed_key in (("title", "title", "title"), ("link", "link", "link"),
                                           ("description", "description", "subtitle"),
                                           ("language", "language", "language")):
            if key in channel:
                self.compare("channel." + key, channel[key],
                             [("podcastparser", podcast.get(podcast_key)), ("feedparser", feed.get(feed_key))])
        for key, podcast_key in (("author", "itunes_author"), ("type", "type"), ("explicit", "explicit")):
            if key in channel:
                self.compare("channel." + key, channel[key], [("podcastparser", podcast.get(podcast_key))])
        if "owner" in channel:
            self.compare("channel.owner", channel["owner"], [("podcastparser", podcast.get("itunes_owner"))])
        if "categories" in channel:
            self.compare("channel.categories", channel["categories"],
                         [("podcastparser", podcast.get("itunes_categories"))])
        if "rss_categories" in channel:
            # The channel's own category elements, without the iTunes categories feedparser adds to them.
            self.compare("channel.rss_categories", channel["rss_categories"],
                         [("feedparser", [{"term": tag.get("term"), "domain": tag.get("scheme")}
                                          for tag in feed.get("tags", [])
                                          if tag.get("scheme") != "http://www.itunes.com/"])])
        if "artwork" in channel:
            artwork = channel["artwork"]
            self.compare("channel.artwork.url", artwork["url"],
                         [("podcastparser", podcast.get("cover_url")),
                          ("feedparser", feed.get("image", {}).get("href"))])
            if "sha256" in artwork:
                self.compare_bytes("channel.artwork", artwork["url"], artwork["sha256"])

    def check_items(self, episodes, entries, tree):
        expected_items = self.expected.get("items", [])
        if "item_count" in self.expected:
            self.compare("item_count", self.expected["item_count"],
                         [("podcastparser", len(episodes)), ("feedparser", len(entries))])
        elements = tree.findall("./channel/item") if tree is not None else []
        for index, item in enumerate(expected_items):
            name = "items[%d]" % index
            key = "guid" if "guid" in item else "title"
            episode = next((e for e in episodes if e.get(key) == item[key]), None)
            entry = next((e for e in entries if e.get("id" if key == "guid" else "title") == item[key]), None)
            element = next((e for e in elements if (e.findtext(key) or "").strip() == item[key]), None)
            if episode is None or entry is None:
                self.differences.append("%s: no item with the %s %r (podcastparser read %r, feedparser %r)" % (
                    name, key, item[key], [e.get(key) for e in episodes],
                    [e.get("id" if key == "guid" else "title") for e in entries]))
                continue
            self.check_item(name, item, episode, entry, element)

    def check_item(self, name, item, episode, entry, element):
        for key, podcast_key, feed_key in (("title", "title", "title"), ("guid", "guid", "id"),
                                           ("link", "link", "link")):
            if key in item:
                self.compare(name + "." + key, item[key],
                             [("podcastparser", episode.get(podcast_key)), ("feedparser", entry.get(feed_key))])
        if "published" in item:
            stamp = int(datetime.fromisoformat(item["published"].replace("Z", "+00:00")).timestamp())
            parsed = entry.get("published_parsed")
            self.compare(name + ".published", stamp,
                         [("podcastparser", episode.get("published")),
                          ("feedparser", calendar.timegm(parsed) if parsed else None)])
        if "description_text" in item:
            self.compare(name + ".description_text", item["description_text"],
                         [("podcastparser", " ".join(episode.get("description", "").split()))])
        for fragment in item.get("description_html_contains", []):
            html = episode.get("description_html") or episode.get("description", "")
            if fragment not in html:
                self.differ(name + ".description_html", fragment, "podcastparser", html)
            if fragment not in entry.get("summary", ""):
                self.differ(name + ".description_html", fragment, "feedparser", entry.get("summary"))
        for key, podcast_key in (("duration", "total_time"), ("season", "season"), ("episode", "number"),
                                 ("episode_type", "type"), ("explicit", "explicit")):
            if key in item:
                self.compare(name + "." + key, item[key], [("podcastparser", episode.get(podcast_key))])
        if "duration" in item and "itunes_duration" in entry:
            self.compare(name + ".duration", item["duration"],
                         [("feedparser", podcastparser.parse_time(entry["itunes_duration"]))])
        if "categories" in item:
            self.compare(name + ".categories", item["categories"],
                         [("feedparser", [tag.get("term") for tag in entry.get("tags", [])])])
        if "chapters" in item:
            read = [{"start": podcastparser.parse_time(c.get("start")) if isinstance(c.get("start"), str)
                     else c.get("start"), "title": c.get("title")} for c in episode.get("chapters", [])]
            self.compare(name + ".chapters", item["chapters"], [("podcastparser", read)])
        if "artwork" in item:
            self.compare(name + ".artwork.url", item["artwork"]["url"],
                         [("podcastparser", episode.get("episode_art_url"))])
            if "sha256" in item["artwork"]:
                self.compare_bytes(name + ".artwork", item["artwork"]["url"], item["artwork"]["sha256"])
        data = None
        if "enclosure" in item:
            data = self.check_enclosure(name + ".enclosure", item["enclosure"], episode, entry)
        if "appcast" in item:
            self.check_appcast(name + ".appcast", item, element, data)

    def check_enclosure(self, name, enclosure, episode, entry):
        podcast = (episode.get("enclosures") or [{}])[0]
        feed = (entry.get("enclosures") or [{}])[0]
        if "url" in enclosure:
            self.compare(name + ".url", enclosure["url"],
                         [("podcastparser", podcast.get("url")), ("feedparser", feed.get("href"))])
        if "type" in enclosure:
            self.compare(name + ".type", enclosure["type"],
                         [("podcastparser", podcast.get("mime_type")), ("feedparser", feed.get("type"))])
        if "length" in enclosure:
            self.compare(name + ".length", enclosure["length"],
                         [("podcastparser", podcast.get("file_size")),
                          ("feedparser", int(feed["length"]) if str(feed.get("length", "")).isdigit() else None)])
        url = podcast.get("url")
        if "sha256" not in enclosure or not url:
            return None
        data = self.compare_bytes(name, url, enclosure["sha256"])
        if data is not None and podcast.get("file_size", -1) != len(data):
            self.differ(name + ".length", len(data), "podcastparser (against the download)", podcast.get("file_size"))
        return data

    def check_appcast(self, name, item, element, data):
        appcast = item["appcast"]
        if element is None:
            self.differences.append("%s: the item is not in the feed's XML" % name)
            return
        enclosure = element.find("enclosure")
        attributes = enclosure.attrib if enclosure is not None else {}
        for key, local in (("version", "version"), ("short_version", "shortVersionString")):
            if key in appcast:
                read = element.findtext(SPARKLE + local) or attributes.get(SPARKLE + local)
                self.compare(name + "." + key, appcast[key], [("the XML", read)])
        if not appcast.get("ed_signature"):
            return
        signature = attributes.get(SPARKLE + "edSignature")
        if not signature:
            self.differences.append("%s.ed_signature: the enclosure has no sparkle:edSignature" % name)
            return
        if data is None:
            url = attributes.get("url", "")
            data = self.fetch(url)
            if isinstance(data, Exception):
                self.differences.append("%s: %s could not be downloaded: %s" % (name, url, data))
                return
        key = base64.b64decode(self.expected["appcast"]["public_key"])
        if not self.verifies(key, base64.b64decode(signature), data):
            self.differences.append("%s.ed_signature: %s does not verify against the downloaded file" % (name,
                                                                                                     signature))
        elif data and self.verifies(key, base64.b64decode(signature), bytes([data[0] ^ 1]) + data[1:]):
            self.differences.append("%s.ed_signature: the file with one byte changed still verifies" % name)

    def verifies(self, public_key, signature, data):
        pem = os.path.join(self.folder, "public.pem")
        with open(pem, "w") as handle:
            handle.write("-----BEGIN PUBLIC KEY-----\n%s\n-----END PUBLIC KEY-----\n" %
                         base64.b64encode(ED25519_SPKI_PREFIX + public_key).decode())
        signed = os.path.join(self.folder, "signed")
        with open(signed, "wb") as handle:
            handle.write(data)
        signature_file = os.path.join(self.folder, "signature")
        with open(signature_file, "wb") as handle:
            handle.write(signature)
        result = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pem, "-rawin", "-in", signed,
                                 "-sigfile", signature_file], capture_output=True, text=True)
        return result.returncode == 0


# What the clients show of a feed, field by field: the channel, then each item by its guid.
def clients_reading(feed_bytes, url):
    podcast = podcastparser.parse(url, io.BytesIO(feed_bytes))
    parsed = feedparser.parse(feed_bytes)
    channel = {key: podcast.get(key) for key in ("title", "link", "description", "language", "itunes_author", "type",
                                                 "explicit", "itunes_owner", "itunes_categories", "cover_url")}
    channel.update({"feedparser " + key: parsed.feed.get(key) for key in ("title", "link", "subtitle", "language")})
    channel["feedparser categories"] = [tag.get("term") for tag in parsed.feed.get("tags", [])]
    items = {}
    for episode in podcast["episodes"]:
        items[episode.get("guid")] = {key: episode.get(key) for key in (
            "title", "link", "published", "description", "description_html", "total_time", "season", "number", "type",
            "explicit", "episode_art_url", "enclosures", "chapters")}
    for entry in parsed.entries:
        item = items.setdefault(entry.get("id"), {})
        published = entry.get("published_parsed")
        item.update({
            "feedparser title": entry.get("title"), "feedparser link": entry.get("link"),
            "feedparser published": calendar.timegm(published) if published else None,
            "feedparser summary": entry.get("summary"),
            "feedparser categories": [tag.get("term") for tag in entry.get("tags", [])],
            "feedparser enclosures": [(e.get("href"), e.get("type"), e.get("length")) for e in entry.get("enclosures", [])],
        })
    return channel, items


def compare(original_url, copy_url):
    differences = []
    readings = []
    with tempfile.TemporaryDirectory() as folder:
        for name, url in (("original", original_url), ("copy", copy_url)):
            try:
                with urllib.request.urlopen(url, timeout=30) as answer:
                    data = answer.read(FETCH_LIMIT)
            except Exception as error:
                print("%s: the %s could not be downloaded: %s" % (url, name, error))
                return 2
            path = os.path.join(folder, name + ".xml")
            with open(path, "wb") as handle:
                handle.write(data)
            lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
            if lint.returncode != 0:
                differences.append("xmllint --noout on the %s: %s" % (name, lint.stderr.strip()))
            try:
                readings.append(clients_reading(data, url))
            except Exception as error:
                print("the %s cannot be read: %s" % (name, error))
                return 1
    (channel, items), (copy_channel, copy_items) = readings
    for key, value in channel.items():
        if copy_channel.get(key) != value:
            differences.append("channel.%s: the original reads %r, the copy %r" % (key, value, copy_channel.get(key)))
    for guid in sorted(set(items) | set(copy_items), key=str):
        if guid not in copy_items or guid not in items:
            differences.append("item %r: only in the %s" % (guid, "original" if guid in items else "copy"))
            continue
        for key, value in items[guid].items():
            if copy_items[guid].get(key) != value:
                differences.append("item %r.%s: the original reads %r, the copy %r" % (
                    guid, key, value, copy_items[guid].get(key)))
    for line in differences:
        print(line)
    return 1 if differences else 0


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "--compare":
        return compare(arguments[1], arguments[2])
    dump = "--dump" in arguments
    arguments = [argument for argument in arguments if argument != "--dump"]
    if len(arguments) != 2:
        print("\n".join(line.strip() for line in __doc__.strip().splitlines()[2:4]), file=sys.stderr)
        return 2
    with open(arguments[1], encoding="utf-8") as handle:
        expected = json.load(handle)
    with tempfile.TemporaryDirectory() as folder:
        return Checker(arguments[0], expected, folder).run(dump)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
