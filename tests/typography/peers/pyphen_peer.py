#!/usr/bin/python3
# The independent reader of the hyphenation tests: Pyphen loaded with the packaged
# hyph-utf8 patterns and minima of one set, over real words (ICU's locale display
# names in the set's language, and the licence texts Debian ships).
# Prints one JSON line per word: {"word": W, "points": [...]}; exception words come
# from the packaged .hyp.txt list with the points its hyphens mark, "exception": true.
#
#   pyphen_peer.py PATTERNS_DIR SET_ID
import glob
import json
import os
import re
import sys
import tempfile

import icu
import pyphen

PATTERNS_DIR, SET_ID = sys.argv[1], sys.argv[2]
LANGUAGE = {"de-1996": "de", "en-gb": "en_GB", "en-us": "en_US", "es": "es", "fr": "fr", "pt": "pt", "ru": "ru", "tr": "tr"}[SET_ID]
# The program sets French with three letters at least after a break.
RIGHT_MINIMUM = {"fr": 3}


def minima():
    with open(os.path.join(PATTERNS_DIR, "tex", "hyph-%s.tex" % SET_ID), encoding="utf-8") as f:
        header = f.read().split("typesetting:", 1)[1]
    left = int(re.search(r"left:\s*(\d+)", header).group(1))
    right = int(re.search(r"right:\s*(\d+)", header).group(1))
    return left, RIGHT_MINIMUM.get(SET_ID, right)


def lowered(word):
    out = []
    for c in word:
        if SET_ID == "tr" and c == "I":
            out.append("ı")
        elif SET_ID == "tr" and c == "İ":
            out.append("i")
        else:
            low = c.lower()
            out.append(low if len(low) == 1 else c)
    return "".join(out)


def words():
    texts = []
    display = icu.Locale(LANGUAGE)
    for locale in icu.Locale.getAvailableLocales():
        texts.append(str(icu.Locale(locale).getDisplayName(display)))
        texts.append(str(icu.Locale(locale).getDisplayLanguage(display)))
        texts.append(str(icu.Locale(locale).getDisplayCountry(display)))
    # English prose for every set too: the words need not be the set's language for
    # the two readers to be compared.
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                texts.append(f.read())
    found = set()
    for text in texts:
        for word in re.findall(r"[^\W\d_]+", text):
            if all(c.isalpha() for c in word):
                found.add(lowered(word))
    return sorted(found)


def main():
    left, right = minima()
    pat = os.path.join(PATTERNS_DIR, "txt", "hyph-%s.pat.txt" % SET_ID)
    hyp = os.path.join(PATTERNS_DIR, "txt", "hyph-%s.hyp.txt" % SET_ID)
    exceptions = {}
    if os.path.exists(hyp):
        with open(hyp, encoding="utf-8") as f:
            for entry in f.read().split():
                points, letters = [], ""
                for c in entry:
                    if c == "-":
                        points.append(len(letters))
                    else:
                        letters += c
                exceptions[letters] = [p for p in points if left <= p <= len(letters) - right]
    with tempfile.NamedTemporaryFile("w", suffix=".dic", encoding="utf-8", delete=False) as dic:
        dic.write("UTF-8\n")
        with open(pat, encoding="utf-8") as f:
            dic.write(f.read())
        dic_name = dic.name
    try:
        hyphenator = pyphen.Pyphen(filename=dic_name, left=left, right=right, cache=False)
        for word in words():
            if word in exceptions:
                continue
            points = [int(p) for p in hyphenator.positions(word)] if len(word) >= left + right else []
            print(json.dumps({"word": word, "points": points}, ensure_ascii=False))
    finally:
        os.unlink(dic_name)
    for word, points in exceptions.items():
        print(json.dumps({"word": word, "points": points, "exception": True}, ensure_ascii=False))


main()
