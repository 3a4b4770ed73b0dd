"""Prints CLDR's names in one locale as python3-babel has them, as JSON: the narrow and wide weekday
names (Sunday first) and the display name of each language code read from standard input, one a
line ("en-us" reads as en_US). Codes babel cannot parse are left out."""

import json
import sys

from babel import Locale
from babel.dates import get_day_names


def main():
    locale = Locale.parse(sys.argv[1])
    order = [6, 0, 1, 2, 3, 4, 5]
    narrow = get_day_names("narrow", "stand-alone", locale=locale)
    wide = get_day_names("wide", "stand-alone", locale=locale)
    names = {}
    for line in sys.stdin:
        code = line.strip()
        if not code:
            continue
        # CLDR's names as they stand, without babel's alias resolution ("tl" would read as Filipino).
        language, _, region = code.partition("-")
        name = locale.languages.get(language)
        if name and region:
            territory = locale.territories.get(region.upper())
            name = "%s (%s)" % (name, territory) if territory else None
        if name:
            names[code] = name
    print(json.dumps({"narrow": [narrow[day] for day in order], "wide": [wide[day] for day in order],
                      "languages": names}, ensure_ascii=False))


main()
