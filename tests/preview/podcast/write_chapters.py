#!/usr/bin/python3
"""Writes ID3 chapter frames into an MP3 file and prints what mutagen reads back, as JSON.

Usage: write_chapters.py FILE PICTURE1 PICTURE2
Three chapters: 0-1.5 s "Opening" with a user URL and the first picture, 1.5-3 s "Middle" with
the second picture, 3 s to the end "Closing" with neither.
"""
import json
import sys

from mutagen.id3 import APIC, CHAP, CTOC, CTOCFlags, ID3, TIT2, WXXX
from mutagen.mp3 import MP3


def main():
    path, first, second = sys.argv[1:4]
    length_ms = int(MP3(path).info.length * 1000)
    tags = ID3()
    pictures = {}
    for name in (first, second):
        with open(name, "rb") as handle:
            pictures[name] = handle.read()
    chapters = [
        ("ch0", 0, 1500, "Opening", "https://example.com/opening", first),
        ("ch1", 1500, 3000, "Middle", None, second),
        ("ch2", 3000, length_ms, "Closing", None, None),
    ]
    tags.add(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED,
                  child_element_ids=[c[0] for c in chapters], sub_frames=[TIT2(encoding=3, text=["Chapters"])]))
    for element, start, end, title, link, picture in chapters:
        sub = [TIT2(encoding=3, text=[title])]
        if link:
            sub.append(WXXX(encoding=3, desc="chapter url", url=link))
        if picture:
            sub.append(APIC(encoding=3, mime="image/png", type=0, desc="", data=pictures[picture]))
        tags.add(CHAP(element_id=element, start_time=start, end_time=end, sub_frames=sub))
    tags.save(path, v2_version=3)

    read = []
    for frame in sorted(ID3(path).getall("CHAP"), key=lambda f: f.start_time):
        titles = frame.sub_frames.getall("TIT2")
        links = frame.sub_frames.getall("WXXX")
        images = frame.sub_frames.getall("APIC")
        read.append({
            "start": frame.start_time / 1000.0,
            "title": str(titles[0].text[0]) if titles else "",
            "link": links[0].url if links else "",
            "picture": images[0].data.hex() if images else "",
        })
    print(json.dumps(read))


if __name__ == "__main__":
    main()
