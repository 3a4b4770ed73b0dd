"""Prints CLDR's territory names in one locale as python3-babel has them, as JSON: "names" maps each
two-letter code read from standard input (one a line) to its name, and "completions" maps each
prefix given after the locale to the codes whose names begin with it, ignoring case and accents."""

import json
import sys
import unicodedata

from babel import Locale


def folded(text):
    decomposed = unicodedata.normalize("NFD", text)
    return "".join(c for c in decomposed if unicodedata.category(c) != "Mn").casefold()


def main():
    locale = Locale.parse(sys.argv[1])
    names = {}
    for line in sys.stdin:
        code = line.strip()
        name = locale.territories.get(code)
        if code and name:
            names[code] = name
    completions = {}
    for prefix in sys.argv[2:]:
        completions[prefix] = sorted(code for code, name in names.items() if folded(name).startswith(folded(prefix)))
    print(json.dumps({"names": names, "completions": completions}, ensure_ascii=False))


main()
