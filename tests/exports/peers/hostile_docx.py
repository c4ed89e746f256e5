"""Hostile Word packages, written with Python's zipfile from a sound one.

usage: hostile_docx.py SOUND.docx OUT_FOLDER

Writes into OUT_FOLDER:
  items-2048.docx, items-2049.docx   the sound entries and empty ones up to that count
  size-exact.docx, size-over.docx    an entry of zeros making the recorded sizes sum to
                                     exactly 100 MiB, and to one byte more
  lying.docx                         word/document.xml recorded as 1,000 bytes while
                                     its data inflates to 1 GiB of zeros
  encrypted.docx                     word/document.xml marked as encrypted
  laughs.docx                        word/document.xml with a DOCTYPE declaring the
                                     billion-laughs entities and using the last
"""
import os
import struct
import sys
import zipfile
import zlib

LIMIT = 100 * 1024 * 1024


def entries_of(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, archive.read(info)) for info in archive.infolist()]


def write(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)


def with_filler(entries, count):
    return entries + [("filler/%d" % i, b"") for i in range(count - len(entries))]


def with_zeros(entries, total):
    used = sum(len(data) for _, data in entries)
    return entries + [("zeros.bin", bytes(total - used))]


def lying(path, entries, claimed=1000, inflated=1 << 30):
    """A hand-made archive: the entry's headers claim `claimed` bytes (the CRC of
    those many zeros) while its DEFLATE data holds `inflated` zeros."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = bytes(1 << 24)
    chunks = [compressor.compress(piece) for _ in range(inflated // len(piece))]
    chunks.append(compressor.flush())
    bomb = b"".join(chunks)
    crc = zlib.crc32(bytes(claimed))
    out = bytearray()
    central = bytearray()
    count = 0
    for name, data in entries:
        raw = name.encode()
        if name == "word/document.xml":
            body, method, crc_of, size = bomb, 8, crc, claimed
        else:
            body, method, crc_of, size = data, 0, zlib.crc32(data), len(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc_of, len(body), size, len(raw), 0)
        out += raw + body
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc_of, len(body), size,
                               len(raw), 0, 0, 0, 0, 0, offset)
        central += raw
        count += 1
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), start, 0)
    with open(path, "wb") as f:
        f.write(out)


def encrypted(path, entries):
    """The sound archive with the encryption flag set on word/document.xml in both of
    its headers."""
    write(path, entries)
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo("word/document.xml")
        data[info.header_offset + 6] |= 1
    name = b"word/document.xml"
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == name:
            data[at + 8] |= 1
        at = data.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(data)


def laughs(path, entries):
    doctype = '<!DOCTYPE lolz [<!ENTITY lol "lol">'
    for i in range(2, 10):
        doctype += '<!ENTITY lol%d "%s">' % (i, ("&lol%s;" % ("" if i == 2 else i - 1)) * 10)
    doctype += "]>"
    document = ('<?xml version="1.0"?>' + doctype +
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                '<w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>')
    write(path, [(n, document.encode() if n == "word/document.xml" else d) for n, d in entries])


def main():
    sound, folder = sys.argv[1], sys.argv[2]
    entries = entries_of(sound)
    write(os.path.join(folder, "items-2048.docx"), with_filler(entries, 2048))
    write(os.path.join(folder, "items-2049.docx"), with_filler(entries, 2049))
    write(os.path.join(folder, "size-exact.docx"), with_zeros(entries, LIMIT))
    write(os.path.join(folder, "size-over.docx"), with_zeros(entries, LIMIT + 1))
    lying(os.path.join(folder, "lying.docx"), entries)
    encrypted(os.path.join(folder, "encrypted.docx"), entries)
    laughs(os.path.join(folder, "laughs.docx"), entries)


if __name__ == "__main__":
    main()
