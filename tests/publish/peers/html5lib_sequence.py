#!/usr/bin/env python3
"""Reads pairs of HTML files as fragments in a body with html5lib and compares
their element, attribute and text sequences.

Usage: html5lib_sequence.py LIST, where each line of LIST is "ORIGINAL<TAB>WRITTEN".
Prints one line per difference and ends with "N pages, M differences"."""

import sys

import html5lib


def sequence(text):
    fragment = html5lib.parseFragment(text, container="body", treebuilder="dom")
    items = []
    pending = []

    def flush():
        if pending:
            items.append(("T", "".join(pending)))
            pending.clear()

    def walk(node):
        for child in node.childNodes:
            if child.nodeType == child.TEXT_NODE:
                pending.append(child.data)
            elif child.nodeType == child.ELEMENT_NODE:
                flush()
                attributes = []
                seen = set()
                for index in range(child.attributes.length):
                    attribute = child.attributes.item(index)
                    name = attribute.localName or attribute.name
                    if name in seen:
                        continue
                    seen.add(name)
                    attributes.append((name, attribute.value))
                items.append(("E", child.localName or child.tagName, tuple(attributes)))
                walk(child)
                flush()
                items.append(("/", child.localName or child.tagName))
            # Comments and the rest say nothing about the tree.

    walk(fragment)
    flush()
    return items


def main():
    pages = differences = 0
    with open(sys.argv[1], encoding="utf-8") as listing:
        for line in listing:
            original, written = line.rstrip("\n").split("\t")
            pages += 1
            with open(original, encoding="utf-8") as f:
                expected = sequence(f.read())
            with open(written, encoding="utf-8") as f:
                found = sequence(f.read())
            if expected == found:
                continue
            differences += 1
            at = next((i for i, (a, b) in enumerate(zip(expected, found)) if a != b), min(len(expected), len(found)))
            print(f"{original}: item {at} of {len(expected)}/{len(found)}: "
                  f"expected {expected[at:at + 3]!r}, found {found[at:at + 3]!r}")
    print(f"{pages} pages, {differences} differences")


if __name__ == "__main__":
    main()
