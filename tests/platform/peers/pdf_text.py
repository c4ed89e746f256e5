"""Prints the text of every page of a PDF file as pypdf extracts it, a reader of PDF
files that shares nothing with poppler, one page after another.

    /usr/bin/python3 pdf_text.py FILE.pdf
"""
import sys

from pypdf import PdfReader


def main():
    reader = PdfReader(sys.argv[1])
    for page in reader.pages:
        sys.stdout.write(page.extract_text())
        sys.stdout.write("\n")


if __name__ == "__main__":
    main()
