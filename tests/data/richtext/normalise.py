#!/usr/bin/python3
"""Reads HTML body fragments as a browser does (html5lib) and reduces each to what the rich-text
editor keeps: blocks (paragraph lines, headings, list items with their depth and kind, dividers)
holding text runs with their marks (link with its attributes, strong, em, u, del), line breaks and
images with their attributes. Two fragments the editor should treat alike reduce to the same lines.

The reduction makes the rewrites the editor makes on purpose: b and strong are one mark, i and em
one, s and strike are del; a span's inline decoration, weight and style become marks; headings keep
only links (and images); underlining inside a link is dropped; empty paragraphs are dropped; an
empty line (two breaks) ends a paragraph and trailing breaks are dropped; elements the editor does
not hold (div, blockquote, pre, tables, ...) become paragraph boundaries; image sources resolve
against the base URL, a missing or empty alt becomes the file name and sizes keep their digits.

Usage: normalise.py BASE_URL FILE...   prints the reduction of each file, separated by a line "----".
"""
import re
import sys
import urllib.parse

import html5lib

SPACE = re.compile(r"[ \t\n\r\f]+")
BLOCKS = {
    "div", "blockquote", "pre", "address", "article", "aside", "center", "details", "dialog", "dd", "dl", "dt",
    "fieldset", "figcaption", "figure", "footer", "form", "header", "hgroup", "main", "nav", "section", "summary",
    "table", "caption", "thead", "tbody", "tfoot", "tr", "td", "th", "plaintext", "menu", "dir",
    "legend", "p", "pre", "listing", "xmp",
}
PREFORMATTED = {"pre", "listing", "xmp"}
SKIPPED = {"script", "style", "head", "title", "template", "iframe"}
HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else None


def digits(value):
    match = re.match(r"\s*([+-]?\d*)", value)
    text = match.group(1) if match else ""
    try:
        return str(int(text))
    except ValueError:
        return "0"


def float_of(style):
    index = style.lower().find("float:")
    if index < 0:
        return None
    value = style[index + 6:].split(";", 1)[0].strip()
    return value if value in ("left", "right") else None


class Reader:
    def __init__(self, base):
        self.base = base
        self.lines = []  # finished lines: (kind, items)
        self.kind = None  # kind of the open block, None when closed
        self.items = []
        self.pending_space = None
        self.pending_breaks = 0
        self.container = ("p",)
        self.lists = []
        self.last_plain = False
        self.preformatted = 0

    # Blocks -----------------------------------------------------------------------------------
    def open_block(self):
        if self.kind is None:
            if self.container[0] == "p" and self.last_plain:
                self.lines.append(("para-end", []))
            self.kind = self.container
            self.items = []
        if self.pending_breaks:
            if self.container[0] == "p":
                for _ in range(self.pending_breaks):
                    self.finish_line()
                    self.kind = self.container
                    self.items = []
            else:
                self.items.extend([("br",)] * self.pending_breaks)
            self.pending_breaks = 0
            self.pending_space = None

    def finish_line(self):
        if self.kind is not None:
            self.lines.append((self.kind, self.items))
        self.items = []

    def close_block(self):
        if self.kind is not None:
            self.last_plain = self.kind[0] == "p"
            self.finish_line()
        self.kind = None
        self.pending_space = None
        self.pending_breaks = 0

    # Inline -----------------------------------------------------------------------------------
    def add_text(self, text, marks):
        if self.preformatted:
            # Line ends in preformatted text are line breaks.
            for index, line in enumerate(text.replace("\r\n", "\n").replace("\r", "\n").split("\n")):
                if index > 0:
                    self.pending_breaks += 1
                    self.pending_space = None
                self.add_collapsed_text(line, marks)
            return
        self.add_collapsed_text(text, marks)

    def add_collapsed_text(self, text, marks):
        for index, piece in enumerate(SPACE.split(text)):
            if index > 0 and self.pending_space is None:
                self.pending_space = marks
            if not piece:
                continue
            self.open_block()
            self.flush_space()
            self.append_text(piece, marks)

    def flush_space(self):
        if self.pending_space is not None and self.line_has_content():
            self.append_text(" ", self.pending_space)
        self.pending_space = None

    def line_has_content(self):
        return bool(self.items) and self.items[-1][0] != "br"

    def append_text(self, text, marks):
        if self.items and self.items[-1][0] == "text" and self.items[-1][2] == marks:
            self.items[-1] = ("text", self.items[-1][1] + text, marks)
        else:
            self.items.append(("text", text, marks))

    # Elements ---------------------------------------------------------------------------------
    def read(self, element, marks):
        if element.text:
            self.add_text(element.text, marks)
        for child in element:
            name = local(child.tag)
            if name is not None:
                self.element(child, name, marks)
            if child.tail:
                self.add_text(child.tail, marks)

    def element(self, node, name, marks):
        heading = self.container[0] == "h"
        if name in SKIPPED:
            return
        if name in HEADINGS and self.container[0] == "p":
            self.close_block()
            saved = self.container
            self.container = ("h", name)
            self.read(node, frozenset(mark for mark in marks if mark[0] == "a"))
            self.close_block()
            self.container = saved
            self.last_plain = False
            return
        if name in BLOCKS or name in HEADINGS or (name == "li" and not self.lists):
            self.preformatted += name in PREFORMATTED
            self.block(node, marks)
            self.preformatted -= name in PREFORMATTED
            return
        self.inline(node, name, marks, heading)

    def block(self, node, marks):
        if self.container[0] == "h":
            self.read(node, marks)
        elif self.container[0] == "li":
            if self.line_has_content() and not self.pending_breaks:
                self.pending_breaks += 1
            self.read(node, marks)
            if self.line_has_content() and not self.pending_breaks:
                self.pending_breaks += 1
        else:
            self.close_block()
            self.read(node, marks)
            self.close_block()

    def inline(self, node, name, marks, heading):
        if name in ("ul", "ol"):
            self.close_block()
            self.lists.append(name)
            saved = self.container
            self.container = ("li", len(self.lists), name)
            self.read(node, marks)
            self.close_block()
            self.lists.pop()
            self.container = saved
            self.last_plain = False
            return
        if name == "li":
            self.close_block()
            self.read(node, marks)
            self.close_block()
            return
        if name == "hr":
            self.close_block()
            self.lines.append((("hr",), []))
            self.last_plain = False
            return
        if name == "br":
            self.pending_breaks += 1
            self.pending_space = None
            return
        if name == "img":
            src = (node.get("src") or "").strip()
            if not src:
                return
            attributes = []
            if not src.lower().startswith("data:"):
                src = urllib.parse.urljoin(self.base, src)
            attributes.append(("src", src))
            alt = node.get("alt") or ""
            if not alt and not src.lower().startswith("data:"):
                alt = urllib.parse.unquote(urllib.parse.urlsplit(src).path.rsplit("/", 1)[-1])
            attributes.append(("alt", alt))
            for key in ("width", "height"):
                if (node.get(key) or "").strip():
                    attributes.append((key, digits(node.get(key))))
            if node.get("title") is not None:
                attributes.append(("title", node.get("title")))
            floating = float_of(node.get("style") or "")
            if floating:
                attributes.append(("float", floating))
            self.open_block()
            self.flush_space()
            self.items.append(("img", tuple(attributes), marks))
            return
        inner = set(marks)
        if name == "a" and node.get("href") is not None:
            inner = {mark for mark in inner if mark[0] != "a" and mark != ("u",)}
            attributes = tuple((key, node.get(key)) for key in ("href", "title", "target", "rel")
                               if node.get(key) is not None)
            inner.add(("a", attributes))
        elif not heading:
            if name in ("b", "strong"):
                inner.add(("strong",))
            elif name in ("i", "em"):
                inner.add(("em",))
            elif name == "u" and not any(mark[0] == "a" for mark in inner):
                inner.add(("u",))
            elif name in ("s", "strike", "del"):
                inner.add(("del",))
            elif name in ("span", "font"):
                self.span_style(node.get("style") or "", inner)
        self.read(node, frozenset(inner))

    def span_style(self, style, marks):
        in_link = any(mark[0] == "a" for mark in marks)
        for declaration in style.split(";"):
            if ":" not in declaration:
                continue
            prop, value = declaration.split(":", 1)
            prop = prop.strip().lower()
            value = value.replace("!important", "").strip().lower()
            if prop in ("text-decoration", "text-decoration-line"):
                if "none" in value:
                    marks.discard(("u",))
                    marks.discard(("del",))
                if "underline" in value and not in_link:
                    marks.add(("u",))
                if "line-through" in value:
                    marks.add(("del",))
            elif prop == "font-weight":
                if value in ("bold", "bolder") or (value.isdigit() and int(value) >= 600):
                    marks.add(("strong",))
                elif value in ("normal", "lighter") or (value.isdigit() and int(value) < 600):
                    marks.discard(("strong",))
            elif prop == "font-style":
                if value in ("italic", "oblique"):
                    marks.add(("em",))
                elif value == "normal":
                    marks.discard(("em",))


def reduce(lines):
    """Lines to paragraphs as the export groups them; empty ones dropped."""
    out = []
    paragraph = []

    def end_paragraph():
        while paragraph and paragraph[-1] == ("br",):
            paragraph.pop()
        if any(item[0] != "br" and not (item[0] == "text" and not item[1].strip(" ")) for item in paragraph):
            out.append(("p", list(paragraph)))
        paragraph.clear()

    for kind, items in lines:
        items = trim(items)
        if kind == ("para-end",):
            end_paragraph()
            continue
        if kind[0] == "p":
            if not items:
                end_paragraph()
                continue
            if paragraph:
                paragraph.append(("br",))
            paragraph.extend(items)
            continue
        end_paragraph()
        if kind[0] == "hr":
            out.append(("hr", []))
        elif items or kind[0] == "li":
            if kind[0] == "li" and not items:
                continue
            out.append((kind, items))
    end_paragraph()
    return out


def trim(items):
    items = list(items)
    while items and items[0][0] == "text" and not items[0][1].strip(" "):
        items.pop(0)
    while items and items[-1][0] == "text" and not items[-1][1].strip(" "):
        items.pop()
    if items and items[0][0] == "text":
        items[0] = ("text", items[0][1].lstrip(" "), items[0][2])
    if items and items[-1][0] == "text":
        items[-1] = ("text", items[-1][1].rstrip(" "), items[-1][2])
    return items


def show(blocks):
    """One line per block; a plain space shows no marks (where the export writes a space between two
    differently marked runs is not a difference a reader sees)."""
    lines = []
    for kind, items in blocks:
        parts = []
        characters = []

        def flush():
            run = []
            for character, marks in characters + [(None, None)]:
                if run and (marks != run[-1][1] or character is None):
                    parts.append(f"[{run[-1][1]}]{''.join(c for c, _ in run)!r}")
                    run = []
                if character is not None:
                    run.append((character, marks))
            characters.clear()

        for item in items:
            if item[0] == "text":
                names = ",".join(sorted(mark[0] if mark[0] != "a" else "a" + repr(mark[1]) for mark in item[2]))
                characters.extend((character, "*" if character == " " else names) for character in item[1])
                continue
            flush()
            if item[0] == "img":
                marks = ",".join(sorted("a" + repr(mark[1]) for mark in item[2] if mark[0] == "a"))
                parts.append(f"<img {item[1]!r} {marks}>")
            else:
                parts.append("<br>")
        flush()
        lines.append(f"{kind!r}: " + " ".join(parts))
    return "\n".join(lines)


def main():
    base = sys.argv[1]
    results = []
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as handle:
            fragment = handle.read()
        root = html5lib.parseFragment(fragment, container="body", namespaceHTMLElements=False)
        reader = Reader(base)
        reader.read(root, frozenset())
        reader.close_block()
        results.append(show(reduce(reader.lines)))
    sys.stdout.write("\n----\n".join(results) + "\n")


if __name__ == "__main__":
    main()
