#!/usr/bin/python3
"""The feed checker's own test: a small podcast and appcast site served by the project's HTTP test
server, read once as published and once after each fault a publish can make. The checker must pass
the first and fail each fault, naming the field.

  check_feed_selftest.py CHECKER HTTP_SERVER
"""

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

FEED = """<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
     xmlns:psc="http://podlove.org/simple-chapters"
     xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel>
  <title>Harbour Notes</title>
  <link>{base}/</link>
  <description>Tides and ferries.</description>
  <language>en-gb</language>
  <itunes:author>Ada Quay</itunes:author>
  <itunes:explicit>false</itunes:explicit>
  <itunes:owner><itunes:name>Ada Quay</itunes:name><itunes:email>ada@example.org</itunes:email></itunes:owner>
  <category domain="urn:harbour:topics">Tides</category>
  <itunes:category text="Leisure"><itunes:category text="Hobbies"/></itunes:category>
  <itunes:image href="{base}/cover.png"/>
  <item>
    <title>Spring tides</title>
    <guid isPermaLink="false">one-guid</guid>
    <link>{base}/one</link>
    <pubDate>Wed, 01 May 2024 10:00:00 +0000</pubDate>
    <description><![CDATA[<p>The <b>highest</b> tides, see <a href="https://example.org/tides">the table</a>.</p>]]></description>
    <category>Tides</category>
    <enclosure url="{base}/one.mp3" length="{one_length}" type="audio/mpeg"/>
    <itunes:duration>00:01:05</itunes:duration>
    <itunes:season>2</itunes:season>
    <itunes:episode>7</itunes:episode>
    <itunes:explicit>true</itunes:explicit>
    <psc:chapters version="1.2"><psc:chapter start="00:00:00.000" title="Start"/>
      <psc:chapter start="00:00:30.000" title="Middle"/></psc:chapters>
  </item>
  <item>
    <title>Update 1.2</title>
    <guid isPermaLink="false">update-guid</guid>
    <pubDate>Thu, 02 May 2024 11:30:00 +0000</pubDate>
    <description>Fixes.</description>
    <sparkle:version>120</sparkle:version>
    <sparkle:shortVersionString>1.2</sparkle:shortVersionString>
    <enclosure url="{base}/update.zip" length="{zip_length}" type="application/zip"
               sparkle:edSignature="{signature}"/>
  </item>
</channel>
</rss>
"""


def run(arguments, data=None):
    return subprocess.run(arguments, input=data, capture_output=True, check=True).stdout


def make_site(folder, base):
    one = os.urandom(40000)
    update = os.urandom(30000)
    cover = b"\x89PNG\r\n\x1a\n" + os.urandom(500)
    key = os.path.join(folder, "key.pem")
    run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key])
    # The raw public key is the last 32 bytes of its DER form.
    public = run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"])[-32:]
    for name, data in (("one.mp3", one), ("update.zip", update), ("cover.png", cover)):
        with open(os.path.join(folder, "site", name), "wb") as handle:
            handle.write(data)
    zip_path = os.path.join(folder, "site", "update.zip")
    signature = run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", zip_path])
    with open(os.path.join(folder, "site", "feed.xml"), "w", encoding="utf-8") as handle:
        handle.write(FEED.format(base=base, one_length=len(one), zip_length=len(update),
                                 signature=base64.b64encode(signature).decode()))
    sha = lambda data: hashlib.sha256(data).hexdigest()
    return {
        "item_count": 2,
        "channel": {"title": "Harbour Notes", "link": base + "/", "description": "Tides and ferries.",
                    "language": "en-gb", "author": "Ada Quay", "explicit": False,
                    "owner": {"name": "Ada Quay", "email": "ada@example.org"},
                    "categories": [["Leisure", "Hobbies"]],
                    "rss_categories": [{"term": "Tides", "domain": "urn:harbour:topics"}],
                    "artwork": {"url": base + "/cover.png", "sha256": sha(cover)}},
        "items": [
            {"title": "Spring tides", "guid": "one-guid", "link": base + "/one",
             "published": "2024-05-01T10:00:00Z", "description_text": "The highest tides, see the table.",
             "description_html_contains": ["<b>highest</b>", 'href="https://example.org/tides"'],
             "categories": ["Tides"],
             "enclosure": {"url": base + "/one.mp3", "type": "audio/mpeg", "length": len(one), "sha256": sha(one)},
             "duration": 65, "season": 2, "episode": 7, "explicit": True,
             "chapters": [{"start": 0, "title": "Start"}, {"start": 30, "title": "Middle"}]},
            {"title": "Update 1.2", "guid": "update-guid", "published": "2024-05-02T11:30:00Z",
             "enclosure": {"url": base + "/update.zip", "type": "application/zip", "length": len(update)},
             "appcast": {"version": "120", "short_version": "1.2", "ed_signature": True}},
        ],
        "appcast": {"public_key": base64.b64encode(public).decode()},
    }


def flip_byte(path, offset):
    with open(path, "r+b") as handle:
        handle.seek(offset)
        byte = handle.read(1)
        handle.seek(offset)
        handle.write(bytes([byte[0] ^ 0x40]))


def replace_in(path, old, new):
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    assert old in text, old
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text.replace(old, new, 1))


# Each fault: what it does to the published site or to the expectations, and a word the checker's
# report must contain. The first row is the site as published.
FAULTS = [
    ("as published", lambda site, expected: None, None),
    ("an enclosure byte differs", lambda site, expected: flip_byte(os.path.join(site, "one.mp3"), 1000),
     "items[0].enclosure.sha256"),
    ("the update file differs from what was signed",
     lambda site, expected: flip_byte(os.path.join(site, "update.zip"), 10), "items[1].appcast.ed_signature"),
    ("the artwork differs", lambda site, expected: flip_byte(os.path.join(site, "cover.png"), 20),
     "channel.artwork.sha256"),
    ("a title other than typed", lambda site, expected: expected["items"][0].update(title="Neap tides"),
     "items[0].title"),
    ("the length attribute is not the file's",
     lambda site, expected: replace_in(os.path.join(site, "feed.xml"), 'length="40000"', 'length="40001"'),
     "items[0].enclosure.length"),
    ("the bold word lost", lambda site, expected: replace_in(os.path.join(site, "feed.xml"), "<b>highest</b>",
                                                             "highest"), "items[0].description_html"),
    ("a missing enclosure file", lambda site, expected: os.remove(os.path.join(site, "one.mp3")),
     "could not be downloaded"),
    ("not well-formed XML", lambda site, expected: replace_in(os.path.join(site, "feed.xml"), "</channel>",
                                                              "</channel"), "xmllint"),
    ("an item more than typed", lambda site, expected: expected.update(item_count=1), "item_count"),
    ("a category's domain other than typed",
     lambda site, expected: replace_in(os.path.join(site, "feed.xml"), 'domain="urn:harbour:topics"',
                                       'domain=":topics"'), "channel.rss_categories"),
    ("the season is not the typed one", lambda site, expected: expected["items"][0].update(season=3),
     "items[0].season"),
]


# The comparison of a feed with its copy: what the copy does differently, and a word the report
# must contain (none: the two must read alike).
COPIES = [
    ("a copy written alike", lambda text: text.replace("<title>Harbour Notes</title>",
                                                       "<title>Harbour Notes</title>\n  <generator>other</generator>"),
     None),
    ("an episode title changed", lambda text: text.replace("<title>Spring tides</title>", "<title>Spring</title>"),
     "'one-guid'.title"),
    ("an item left out", lambda text: text[:text.index("<item>")] + text[text.index("</item>") + 7:],
     "only in the original"),
    ("the owner lost", lambda text: text.replace("<itunes:email>ada@example.org</itunes:email>", ""),
     "channel.itunes_owner"),
]


# Runs the checker; what went otherwise than the case says (it must pass when word is None, else
# fail with a report naming word).
def verdict(name, word, command):
    result = subprocess.run(command, capture_output=True, text=True)
    report = result.stdout + result.stderr
    if word is None and result.returncode != 0:
        return ["%s: the checker refused it:\n%s" % (name, report)]
    if word is not None and (result.returncode != 1 or word not in report):
        return ["%s: expected a failure naming %r, got status %d:\n%s" % (name, word, result.returncode, report)]
    return []


def compare_copies(checker, port, root):
    failures = []
    folder = os.path.join(root, "copies")
    os.makedirs(os.path.join(folder, "site"))
    base = "http://127.0.0.1:%d/files/copies/site" % port
    make_site(folder, base)
    with open(os.path.join(folder, "site", "feed.xml"), encoding="utf-8") as handle:
        original = handle.read()
    for number, (name, change, word) in enumerate(COPIES):
        copy = "copy%d.xml" % number
        with open(os.path.join(folder, "site", copy), "w", encoding="utf-8") as handle:
            handle.write(change(original))
        failures += verdict(name, word, [sys.executable, checker, "--compare", base + "/feed.xml", base + "/" + copy])
    return failures


def main(checker, server):
    failures = []
    with tempfile.TemporaryDirectory() as root:
        process = subprocess.Popen([sys.executable, server, "0", root], stdout=subprocess.PIPE, text=True)
        try:
            port = int(process.stdout.readline())
            for number, (name, fault, word) in enumerate(FAULTS):
                folder = os.path.join(root, "case%d" % number)
                os.makedirs(os.path.join(folder, "site"))
                base = "http://127.0.0.1:%d/files/case%d/site" % (port, number)
                expected = make_site(folder, base)
                fault(os.path.join(folder, "site"), expected)
                expectations = os.path.join(folder, "expected.json")
                with open(expectations, "w", encoding="utf-8") as handle:
                    json.dump(expected, handle)
                failures += verdict(name, word, [sys.executable, checker, base + "/feed.xml", expectations])
            failures += compare_copies(checker, port, root)
        finally:
            process.terminate()
            process.wait()
    for failure in failures:
        print("FAIL " + failure)
    cases = len(FAULTS) + len(COPIES)
    print("%d of %d cases as expected" % (cases - len(failures), cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
