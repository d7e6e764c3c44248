#!/usr/bin/env python3
"""Writes mime/detail/HtmlEntities.inc, the table of the HTML5 named
character references (those written with their ";") for HTML to text.

The list is Python's html.entities.html5. Run from the repository root:

    python3 mime/tools/make_html_entities.py > mime/detail/HtmlEntities.inc
"""
import html.entities
import sys


def c_string(text):
    return '"' + "".join(f"\\x{b:02X}" for b in text.encode("utf-8")) + '"'


def main():
    rows = sorted((name[:-1], text) for name, text in html.entities.html5.items() if name.endswith(";"))
    out = sys.stdout
    out.write("// The HTML5 named character references written with their \";\": name\n")
    out.write("// (without \"&\" and \";\", sorted by byte value) and the UTF-8 text it\n")
    out.write("// stands for. Generated from Python's html.entities.html5; do not edit.\n")
    out.write("// Regenerate from the repository root with\n")
    out.write("//   python3 mime/tools/make_html_entities.py > mime/detail/HtmlEntities.inc\n")
    for name, text in rows:
        out.write(f"{{\"{name}\", {c_string(text)}}},\n")


if __name__ == "__main__":
    main()
