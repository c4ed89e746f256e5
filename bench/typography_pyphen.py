#!/usr/bin/python3
# The peer of the typography benchmark: Pyphen with the packaged hyph-utf8 patterns
# and minima hyphenating every word of a text file, as the engine's pass finds them.
# Prints the best seconds of the runs on one line.
#
#   typography_pyphen.py PATTERNS_DIR SET_ID TEXT_FILE RUNS
import os
import re
import sys
import tempfile
import time

import pyphen

patterns_dir, set_id, text_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(os.path.join(patterns_dir, "tex", "hyph-%s.tex" % set_id), encoding="utf-8") as f:
    header = f.read().split("typesetting:", 1)[1]
left = int(re.search(r"left:\s*(\d+)", header).group(1))
right = int(re.search(r"right:\s*(\d+)", header).group(1))
with tempfile.NamedTemporaryFile("w", suffix=".dic", encoding="utf-8", delete=False) as dic:
    dic.write("UTF-8\n")
    with open(os.path.join(patterns_dir, "txt", "hyph-%s.pat.txt" % set_id), encoding="utf-8") as f:
        dic.write(f.read())
with open(text_file, encoding="utf-8") as f:
    text = f.read()
word = re.compile(r"[^\W\d_]+")
best = None
for _ in range(runs):
    hyphenator = pyphen.Pyphen(filename=dic.name, left=left, right=right, cache=False)
    start = time.perf_counter()
    points = 0
    for w in word.findall(text):
        points += len(hyphenator.positions(w))
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
os.unlink(dic.name)
print(best)
