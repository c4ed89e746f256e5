#!/usr/bin/python3
# The independent reader of the Thai tests: ICU's own word break iterator (locale
# th) over real Thai text (ICU's locale display names in Thai, and the given sample
# file). Prints one JSON line per text: {"text": T, "breaks": [...]}, the breaks
# being the boundaries ICU gives with a Thai character on both sides.
#
#   icu_thai_peer.py SAMPLE_FILE
import json
import sys

import icu


def thai(c):
    return "\u0e01" <= c <= "\u0e3a" or "\u0e40" <= c <= "\u0e4e"


def texts():
    display = icu.Locale("th")
    found = set()
    for locale in icu.Locale.getAvailableLocales():
        for text in (icu.Locale(locale).getDisplayName(display), icu.Locale(locale).getDisplayCountry(display)):
            if any(thai(c) for c in str(text)):
                found.add(str(text))
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f.read().splitlines():
            if any(thai(c) for c in line):
                found.add(line)
    return sorted(found)


def main():
    iterator = icu.BreakIterator.createWordInstance(icu.Locale("th"))
    for text in texts():
        # Every Thai character lies in the Basic Multilingual Plane, and the sample
        # holds no character outside it, so UTF-16 indexes are character indexes.
        if any(ord(c) > 0xFFFF for c in text):
            continue
        iterator.setText(text)
        breaks = [b for b in iterator if 0 < b < len(text) and thai(text[b - 1]) and thai(text[b])]
        print(json.dumps({"text": text, "breaks": breaks}, ensure_ascii=False))


main()
