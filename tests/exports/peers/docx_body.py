"""Reads a DOCX with python-docx and prints, as JSON, what the Word export tests check
of it: every body block in order (paragraphs with their style, text, numbering,
direction, bookmarks, links and pictures; tables with their head-row and direction
marks, cell texts and the cells' direction), the numbering levels, the sections with their header and
footer lines, the content type of every picture part, and the document's title.

python-docx 0.8's Paragraph.text leaves out the runs inside w:hyperlink, so the text
is read from the w:t elements themselves.

    /usr/bin/python3 docx_body.py FILE.docx
"""
import json
import sys

import docx
from docx.oxml.ns import qn
from docx.table import Table
from docx.text.paragraph import Paragraph


def text_of(element):
    out = []
    for node in element.iter():
        if node.tag == qn("w:t"):
            out.append(node.text or "")
        elif node.tag == qn("w:tab"):
            out.append("\t")
        elif node.tag == qn("w:br"):
            out.append("\n")
        elif node.tag == qn("w:drawing"):
            out.append("[picture]")
    return "".join(out)


def attribute(element, path, name):
    found = element.find(path)
    return None if found is None else found.get(qn(name))


def paragraph_of(paragraph, part):
    p = paragraph._p
    links = []
    for link in p.findall(qn("w:hyperlink")):
        anchor = link.get(qn("w:anchor"))
        if anchor is not None:
            links.append("#" + anchor)
        else:
            links.append(part.rels[link.get(qn("r:id"))].target_ref)
    pictures = []
    for blip in p.iter("{http://schemas.openxmlformats.org/drawingml/2006/main}blip"):
        image = part.related_parts[blip.get(qn("r:embed"))]
        pictures.append({"part": str(image.partname), "type": image.content_type, "bytes": len(image.blob)})
    num = p.find(qn("w:pPr") + "/" + qn("w:numPr"))
    return {
        "kind": "p",
        "style": attribute(p, qn("w:pPr") + "/" + qn("w:pStyle"), "w:val") or "",
        "style_name": paragraph.style.name,
        "text": text_of(p),
        "python_text": paragraph.text,
        "num": None if num is None else [int(num.find(qn("w:numId")).get(qn("w:val"))),
                                         int(num.find(qn("w:ilvl")).get(qn("w:val")))],
        "bidi": p.find(qn("w:pPr") + "/" + qn("w:bidi")) is not None,
        "bookmarks": [b.get(qn("w:name")) for b in p.findall(qn("w:bookmarkStart"))],
        "links": links,
        "pictures": pictures,
        "fonts": sorted({f.get(qn("w:ascii")) for f in p.iter(qn("w:rFonts"))
                         if f.getparent().getparent().tag == qn("w:r") and f.get(qn("w:ascii"))}),
    }


def table_of(table):
    t = table._tbl
    rows = t.findall(qn("w:tr"))
    return {
        "kind": "table",
        "bidi_visual": t.find(qn("w:tblPr") + "/" + qn("w:bidiVisual")) is not None,
        "header_rows": [r.find(qn("w:trPr") + "/" + qn("w:tblHeader")) is not None for r in rows],
        "cells": [[cell.text for cell in row.cells] for row in table.rows],
        "cell_bidi": [[any(p._p.find(qn("w:pPr") + "/" + qn("w:bidi")) is not None for p in cell.paragraphs)
                       for cell in row.cells] for row in table.rows],
    }


def lines_of(part_paragraphs):
    return [text_of(p._p) for p in part_paragraphs]


def main():
    document = docx.Document(sys.argv[1])
    part = document.part
    blocks = []
    for child in document.element.body.iterchildren():
        if child.tag == qn("w:p"):
            blocks.append(paragraph_of(Paragraph(child, document), part))
        elif child.tag == qn("w:tbl"):
            blocks.append(table_of(Table(child, document)))
    numbering = {}
    numbering_root = part.numbering_part.element
    for abstract in numbering_root.findall(qn("w:abstractNum")):
        levels = []
        for level in abstract.findall(qn("w:lvl")):
            levels.append({
                "ilvl": int(level.get(qn("w:ilvl"))),
                "start": int(attribute(level, qn("w:start"), "w:val")),
                "format": attribute(level, qn("w:numFmt"), "w:val"),
                "text": attribute(level, qn("w:lvlText"), "w:val"),
            })
        numbering[abstract.get(qn("w:abstractNumId"))] = levels
    sections = []
    for section in document.sections:
        s = section._sectPr
        sections.append({
            "bidi": s.find(qn("w:bidi")) is not None,
            "page_digits": attribute(s, qn("w:pgNumType"), "w:fmt"),
            "footer": lines_of(section.footer.paragraphs) if not section.footer.is_linked_to_previous else [],
            "header": lines_of(section.header.paragraphs) if not section.header.is_linked_to_previous else [],
            "width": section.page_width.twips if section.page_width is not None else None,
            "different_first": section.different_first_page_header_footer,
            "first_footer": lines_of(section.first_page_footer.paragraphs)
            if not section.first_page_footer.is_linked_to_previous else None,
            "even_footer": lines_of(section.even_page_footer.paragraphs)
            if not section.even_page_footer.is_linked_to_previous else None,
        })
    pictures = {str(p.partname): p.content_type for p in document.part.package.iter_parts()
                if str(p.partname).startswith("/word/media/")}
    print(json.dumps({
        "blocks": blocks,
        "numbering": numbering,
        "sections": sections,
        "pictures": pictures,
        "styles": {s.style_id: s.name for s in document.styles},
        "odd_and_even": document.settings.odd_and_even_pages_header_footer,
        "title": document.core_properties.title,
    }, ensure_ascii=False))


if __name__ == "__main__":
    main()
