#!/usr/bin/python3
"""Reads a .docx file with independent tools and prints what they see as
JSON: the ZIP entries as Python's zipfile lists them, the integrity check,
whether every XML part parses, and the paragraphs as python-docx reads them.

Usage: inspect_docx.py FILE.docx
"""
import json
import sys
import zipfile
import xml.dom.minidom

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH


def main(path):
    out = {}
    with zipfile.ZipFile(path) as archive:
        out["testzip"] = archive.testzip()
        out["entries"] = [
            {
                "name": info.filename,
                "method": info.compress_type,
                "flags": info.flag_bits,
                "compressed": info.compress_size,
                "size": info.file_size,
                "date_time": list(info.date_time),
            }
            for info in archive.infolist()
        ]
        bad_xml = []
        for info in archive.infolist():
            try:
                xml.dom.minidom.parseString(archive.read(info.filename))
            except Exception as error:  # noqa: BLE001 - report any parser failure
                bad_xml.append(f"{info.filename}: {error}")
        out["bad_xml"] = bad_xml

    document = docx.Document(path)
    out["core_title"] = document.core_properties.title
    out["core_creator"] = document.core_properties.author
    created = document.core_properties.created
    out["core_created"] = created.strftime("%Y-%m-%dT%H:%M:%SZ") if created else None
    paragraphs = []
    for paragraph in document.paragraphs:
        tabs = [stop.position.twips for stop in paragraph.paragraph_format.tab_stops]
        paragraphs.append(
            {
                "text": paragraph.text,
                "centered": paragraph.alignment == WD_ALIGN_PARAGRAPH.CENTER,
                "bold": bool(paragraph.runs) and all(run.bold for run in paragraph.runs),
                "sizes": [run.font.size.pt if run.font.size else None for run in paragraph.runs],
                "tabs": tabs,
            }
        )
    out["paragraphs"] = paragraphs
    section = document.sections[0]
    out["page"] = {
        "width": section.page_width.twips,
        "height": section.page_height.twips,
        "margins": [section.top_margin.twips, section.right_margin.twips,
                    section.bottom_margin.twips, section.left_margin.twips],
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
