#!/usr/bin/env python3
"""Reads publish fragments with html5lib and checks them against their destination.

Usage: fragment_check.py LIST, where LIST is a JSON array of objects with "source" (the
Markdown file), "fragment" (the HTML file), "tags" and "attrs" (the destination's allow
lists), "notes" (the checks' count of link notes) and "numbered" (whether links become
numbered notes at the end). Each fragment must hold only allowed elements and
attributes, no script, no event attribute and no position declaration, and its text
must hold the text of every heading cmark-gfm finds in the source. A numbered
fragment's notes section must hold as many link notes as the checks counted, and
every "[n]" mark in the text must have its note. Prints one line per fault and ends
with "N fragments, M faults".

Usage: fragment_check.py --text FRAGMENT prints, as JSON, what a reader finds in one
fragment: its whole text ("text") and the texts of each table's cells ("tables")."""

import json
import re
import subprocess
import sys

import html5lib

LINK_NOTE = re.compile(r"^\[\d+\] (?:.*(?:: |\uff1a))?https?://\S+$", re.S)


def parse(text):
    return html5lib.parseFragment(text, container="body", treebuilder="dom")


def elements(node):
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE:
            yield child
            yield from elements(child)


def text_of(node):
    if node.nodeType == node.TEXT_NODE:
        return node.data
    return "".join(text_of(child) for child in node.childNodes)


def letters(text):
    return "".join(c.lower() for c in text if c.isalnum())


def headings(source):
    html = subprocess.run(["/usr/bin/cmark-gfm", "-e", "table", source], capture_output=True, text=True,
                          check=True).stdout
    return [text_of(e) for e in elements(parse(html)) if e.tagName in ("h1", "h2", "h3", "h4", "h5", "h6")]


def check(entry):
    faults = []
    with open(entry["fragment"], encoding="utf-8") as f:
        fragment = parse(f.read())
    tags = set(entry["tags"])
    attrs = entry["attrs"]
    for e in elements(fragment):
        if e.tagName not in tags:
            faults.append(f"element {e.tagName} is not allowed")
        allowed = set(attrs.get("*", [])) | set(attrs.get(e.tagName, []))
        for i in range(e.attributes.length):
            name = e.attributes.item(i).name
            value = e.attributes.item(i).value
            if name.lower().startswith("on"):
                faults.append(f"event attribute {name} on {e.tagName}")
            elif name not in allowed:
                faults.append(f"attribute {name} on {e.tagName} is not allowed")
            if name == "style" and re.search(r"(^|;)\s*position\s*:", value):
                faults.append(f"a position on {e.tagName}")
        if e.tagName == "script":
            faults.append("a script")
    text = letters(text_of(fragment))
    for heading in headings(entry["source"]):
        if letters(heading) not in text:
            faults.append(f"heading {heading!r} is missing")
    if entry["numbered"]:
        # The notes are the last section of the article: in the sections layout the
        # last child section of the one root section.
        children = [e for e in fragment.childNodes if e.nodeType == e.ELEMENT_NODE]
        if len(children) == 1 and children[0].tagName == "section" and children[0].hasAttribute("data-kavelu"):
            children = [e for e in children[0].childNodes if e.nodeType == e.ELEMENT_NODE]
        notes = []
        if children and children[-1].tagName == "section":
            paragraphs = [e for e in children[-1].childNodes if e.nodeType == e.ELEMENT_NODE and e.tagName == "p"]
            notes = [text_of(p).strip() for p in paragraphs[1:]]
        link_notes = [n for n in notes if LINK_NOTE.match(n)]
        if len(link_notes) != entry["notes"]:
            faults.append(f"{len(link_notes)} link notes, the checks counted {entry['notes']}")
        for e in elements(fragment):
            if e.tagName == "sup":
                mark = re.fullmatch(r"\[(\d+)\]", text_of(e))
                if mark and not 1 <= int(mark.group(1)) <= len(notes):
                    faults.append(f"mark {text_of(e)} has no note")
    return faults


def squeezed(text):
    return " ".join(text.split())


def read_text(path):
    with open(path, encoding="utf-8") as f:
        tree = parse(f.read())
    tables = [[squeezed(text_of(cell)) for cell in elements(table) if cell.tagName in ("td", "th")]
              for table in elements(tree) if table.tagName == "table"]
    print(json.dumps({"text": squeezed(text_of(tree)), "tables": tables}, ensure_ascii=False))


def main():
    if sys.argv[1] == "--text":
        read_text(sys.argv[2])
        return
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    total = 0
    for entry in entries:
        for fault in check(entry):
            total += 1
            print(f"{entry['source']} ({entry['preset']}): {fault}")
    print(f"{len(entries)} fragments, {total} faults")


main()
