#!/usr/bin/env python3
"""Writes mime/detail/HtmlEntities.inc, the table of the HTML5 named
character references (those written with their ";") for HTML to text.

The list is Python's html.entities.html5, with the two rules of HTML to text
that concern single names: "amp" is left out, as "&amp;" is replaced only
after all other references (so "&amp;lt;" gives "&lt;"), and "nbsp" stands
for a plain space. Run from the repository root:

    python3 mime/tools/make_html_entities.py > mime/detail/HtmlEntities.inc
"""
import html.entities
import sys

# Names whose text differs from the HTML5 list; None: not in the table.
OVERRIDES = {"amp": None, "nbsp": " "}


def c_string(text):
    return '"' + "".join(f"\\x{b:02X}" for b in text.encode("utf-8")) + '"'


def main():
    rows = []
    for name, text in html.entities.html5.items():
        if not name.endswith(";"):
            continue
        name = name[:-1]
        text = OVERRIDES.get(name, text)
        if text is not None:
            rows.append((name, text))
    rows.sort()
    out = sys.stdout
    out.write("// The HTML5 named character references written with their \";\": name\n")
    out.write("// (without \"&\" and \";\", sorted by byte value) and the UTF-8 text it\n")
    out.write("// stands for. Generated from Python's html.entities.html5 without \"amp\"\n")
    out.write("// (replaced after all others) and with \"nbsp\" as a plain space. Do not\n")
    out.write("// edit; regenerate from the repository root with\n")
    out.write("//   python3 mime/tools/make_html_entities.py > mime/detail/HtmlEntities.inc\n")
    for name, text in rows:
        out.write(f"{{\"{name}\", {c_string(text)}}},\n")


if __name__ == "__main__":
    main()
