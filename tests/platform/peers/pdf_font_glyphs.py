"""Prints, for each TrueType program a PDF file embeds, its font's name (without the
subset tag) and how many of its glyphs have an outline: what the program carries, read
with pypdf and the program's own 'loca' table.

    /usr/bin/python3 pdf_font_glyphs.py FILE.pdf
"""
import struct
import sys

from pypdf import PdfReader


def outlined_glyphs(program):
    tables = {}
    count = struct.unpack(">H", program[4:6])[0]
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", program[12 + 16 * i:28 + 16 * i])
        tables[tag] = program[offset:offset + length]
    glyphs = struct.unpack(">H", tables[b"maxp"][4:6])[0]
    long_offsets = struct.unpack(">h", tables[b"head"][50:52])[0] == 1
    if long_offsets:
        offsets = struct.unpack(">%dI" % (glyphs + 1), tables[b"loca"][:4 * (glyphs + 1)])
    else:
        offsets = [2 * o for o in struct.unpack(">%dH" % (glyphs + 1), tables[b"loca"][:2 * (glyphs + 1)])]
    return sum(1 for i in range(glyphs) if offsets[i + 1] > offsets[i])


def main():
    reader = PdfReader(sys.argv[1])
    seen = set()
    for page in reader.pages:
        fonts = page["/Resources"].get_object().get("/Font", {})
        for font in fonts.get_object().values():
            font = font.get_object()
            for descendant in font.get("/DescendantFonts", []):
                descriptor = descendant.get_object()["/FontDescriptor"].get_object()
                program = descriptor.get("/FontFile2")
                if program is None or program.idnum in seen:
                    continue
                seen.add(program.idnum)
                name = str(font["/BaseFont"]).lstrip("/").split("+")[-1]
                print(name, outlined_glyphs(program.get_object().get_data()))


if __name__ == "__main__":
    main()
