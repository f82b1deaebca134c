#!/usr/bin/python3
"""Reference for the worksheet DOCX benchmark: builds the same question and
answer sheets with python-docx (fonts, sizes, A4 margins, hint paragraphs
with a centred tab stop) and prints the mean seconds per pair of documents.

Usage: python_docx_reference.py QUESTIONS REPEATS
"""
import io
import sys
import time

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_TAB_ALIGNMENT
from docx.oxml.ns import qn
from docx.shared import Pt, Twips

BLANK = "\uff08\u3000\uff09"


def questions(n):
    out = []
    for i in range(n):
        a, b = chr(0x4E00 + 2 * i), chr(0x4E01 + 2 * i)
        target = b if i % 2 else a
        word = a + b
        out.append((word, target, word.index(target), "pīn"))
    return out


def add_run(paragraph, text, size, bold=False):
    if not text:
        return
    run = paragraph.add_run(text)
    run.font.size = Pt(size)
    run.font.name = "Times New Roman"
    run.bold = bold or None
    run._element.get_or_add_rPr().get_or_add_rFonts().set(qn("w:eastAsia"), "宋体")


def add_paragraph(document, text, size, bold=False, center=False, after=0):
    paragraph = document.add_paragraph()
    if center:
        paragraph.alignment = WD_ALIGN_PARAGRAPH.CENTER
    paragraph.paragraph_format.space_after = Twips(after)
    add_run(paragraph, text, size, bold)
    return paragraph


def build(items, answers):
    document = docx.Document()
    section = document.sections[0]
    section.page_width, section.page_height = Twips(11906), Twips(16838)
    for side in ("top_margin", "right_margin", "bottom_margin", "left_margin"):
        setattr(section, side, Twips(1134))
    add_paragraph(document, "语文练习卷 · 答案" if answers else "语文练习卷", 18, True, True, 240)
    for line in ("范围：一年级上册", "字类：会写字、会认字", "题型：填字"):
        add_paragraph(document, line, 12, after=40)
    if answers:
        add_paragraph(document, f"共 {len(items)} 题", 12, after=240)
    else:
        add_paragraph(document, "姓名：____________\u3000\u3000日期：________________", 12, after=240)
    for n, (word, target, index, pinyin) in enumerate(items, 1):
        if answers:
            add_paragraph(document, f"{n}. {target}（{word}）", 14, after=120)
            continue
        prefix, suffix = word[:index], word[index + 1:]
        hint = document.add_paragraph()
        hint.paragraph_format.keep_with_next = True
        position = round((len(str(n)) * 0.5 + 0.5) * 320) + len(prefix) * 320 + 480
        hint.paragraph_format.tab_stops.add_tab_stop(Twips(position), WD_TAB_ALIGNMENT.CENTER)
        add_run(hint, "\t" + pinyin, 10)
        paragraph = add_paragraph(document, f"{n}. ", 16, after=160)
        add_run(paragraph, prefix, 16)
        add_run(paragraph, BLANK, 16)
        add_run(paragraph, suffix, 16)
    document.core_properties.title = "语文练习卷"
    document.core_properties.author = "Brushwise"
    buffer = io.BytesIO()
    document.save(buffer)
    return buffer.getvalue()


def main():
    n, repeats = int(sys.argv[1]), int(sys.argv[2])
    items = questions(n)
    build(items, False)  # warm up imports and the template
    start = time.perf_counter()
    for _ in range(repeats):
        build(items, False)
        build(items, True)
    print((time.perf_counter() - start) / repeats)


if __name__ == "__main__":
    main()
