"""Reads a preview page with html5lib and prints, as JSON, the text and link addresses of its parts."""
import json
import sys

import html5lib

document = html5lib.parse(sys.stdin.read(), namespaceHTMLElements=False)


def text_of(element):
    return "".join(element.itertext())


parts = {}
for element in document.iter():
    name = element.get("class")
    if name in ("item_title", "item_author", "item_date", "item_category", "item_comments", "item_description"):
        parts[name] = text_of(element).strip()
parts["hrefs"] = [element.get("href") for element in document.iter("a")]
parts["scripts"] = len(list(document.iter("script")))
json.dump(parts, sys.stdout)
