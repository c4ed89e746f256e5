"""Reads a DOCX with python-docx and prints what the template tests check, as JSON:
the paragraphs of the first section's header and footer (alignment, right to left,
and their runs as ["text", T] or ["field", INSTRUCTION]) and the heading and title
styles (half-points, bold, italic, caps, fonts by slot).

    /usr/bin/python3 read_docx.py FILE.docx
"""
import json
import sys

import docx
from docx.oxml.ns import qn


def runs_of(paragraph):
    out = []
    for run in paragraph.runs:
        instruction = run._r.find(qn("w:instrText"))
        if instruction is not None:
            kinds = [c.get(qn("w:fldCharType")) for c in run._r.findall(qn("w:fldChar"))]
            dirty = [c.get(qn("w:dirty")) for c in run._r.findall(qn("w:fldChar"))]
            out.append(["field", instruction.text, kinds, dirty, run.text])
        else:
            out.append(["text", run.text])
    return out


def paragraph_of(paragraph):
    p_pr = paragraph._p.pPr
    return {
        "alignment": None if paragraph.alignment is None else str(paragraph.alignment),
        "bidi": p_pr is not None and p_pr.find(qn("w:bidi")) is not None,
        "runs": runs_of(paragraph),
    }


def style_of(style):
    fonts = style.element.rPr.find(qn("w:rFonts")) if style.element.rPr is not None else None
    p_pr = style.element.pPr
    spacing = p_pr.find(qn("w:spacing")) if p_pr is not None else None
    outline = p_pr.find(qn("w:outlineLvl")) if p_pr is not None else None
    return {
        "half_points": None if style.font.size is None else round(style.font.size.pt * 2),
        "bold": style.font.bold,
        "italic": style.font.italic,
        "caps": style.font.all_caps,
        "alignment": None if style.paragraph_format.alignment is None else str(style.paragraph_format.alignment),
        "fonts": {} if fonts is None else {k.split("}")[1]: v for k, v in fonts.attrib.items()},
        "outline": None if outline is None else outline.get(qn("w:val")),
        "spacing": None if spacing is None else [spacing.get(qn("w:before")), spacing.get(qn("w:after"))],
        "color": str(style.font.color.rgb) if style.font.color and style.font.color.rgb is not None else None,
    }


def main():
    document = docx.Document(sys.argv[1])
    section = document.sections[0]
    styles = {}
    for name in ["Heading %d" % level for level in range(1, 7)] + ["Title"]:
        styles[name] = style_of(document.styles[name])
    print(json.dumps({
        "header": [paragraph_of(p) for p in section.header.paragraphs],
        "footer": [paragraph_of(p) for p in section.footer.paragraphs],
        "styles": styles,
    }, ensure_ascii=False))


if __name__ == "__main__":
    main()
