# Reads the text/html another application gets from the rich-text editor's clipboard, as a
# browser would (html5lib), and prints each element name found in the body, then "----", then the
# body's text.
import sys

import html5lib

with open(sys.argv[1], "rb") as handle:
    document = html5lib.parse(handle.read(), namespaceHTMLElements=False)
body = document.find("body")
names = sorted({element.tag for element in body.iter() if isinstance(element.tag, str)})
print(" ".join(names))
print("----")
print("".join(body.itertext()))
