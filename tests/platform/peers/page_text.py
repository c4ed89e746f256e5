"""Prints the text a reader sees on an exported HTML page, read with html5lib as a
browser reads the page: the text of its body (no style or script), the number of each
item of an ordered list as the browser draws it ("3."), and the alternative text of a
picture that has no source, which the browser draws in its place.

    /usr/bin/python3 page_text.py PAGE.html
"""
import sys

import html5lib


def text_of(element, out, numbers=None):
    tag = element.tag if isinstance(element.tag, str) else ""
    if tag in ("style", "script", "head", "title"):
        return
    if tag == "li" and numbers is not None:
        out.append("%d." % numbers[0])
        numbers[0] += 1
    if tag == "img" and not element.get("src"):
        out.append(element.get("alt", ""))
    if element.text:
        out.append(element.text)
    counter = [int(element.get("start", "1"))] if tag == "ol" else None
    for child in element:
        text_of(child, out, counter)
        if child.tail:
            out.append(child.tail)


def main():
    with open(sys.argv[1], encoding="utf-8") as page:
        document = html5lib.parse(page.read(), namespaceHTMLElements=False)
    out = []
    text_of(document.find("body"), out)
    sys.stdout.write("".join(out))


main()
