#!/usr/bin/env python3
"""Derive resources/pinyin/pinyin.tsv from the pinyin-data set (pinyin.txt).

One row per character of CJK Extension A (U+3400..U+4DBF), the Unified
Ideographs block (U+4E00..U+9FFF) and the compatibility ideographs
(U+F900..U+FAFF) that the data set lists, with the first reading it gives,
in ascending code-point order.  UTF-8 without BOM, CR LF line ends.

usage: make_pinyin_table.py [SOURCE_PINYIN_TXT] [OUTPUT_TSV]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_SOURCE = os.path.join(ROOT, "..", "shared", "data", "pinyin-data", "pinyin.txt")
DEFAULT_OUTPUT = os.path.join(ROOT, "resources", "pinyin", "pinyin.tsv")

RANGES = ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF))
ROW = re.compile(r"^U\+([0-9A-Fa-f]{4,6}):\s*([^#]+?)\s*(?:#.*)?$")


def wanted(code_point):
    return any(lo <= code_point <= hi for lo, hi in RANGES)


def read_rows(source):
    version = ""
    rows = {}
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("#"):
                if line.startswith("# version:"):
                    version = line.split(":", 1)[1].strip()
                continue
            m = ROW.match(line)
            if not m:
                continue
            code_point = int(m.group(1), 16)
            if not wanted(code_point) or code_point in rows:
                continue
            first = m.group(2).split(",")[0].strip()
            if first:
                rows[code_point] = first
    return version, rows


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_SOURCE
    output = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    version, rows = read_rows(source)
    lines = ["# char\tpinyin (first reading, tone marks)",
             "# source: pinyin-data %s (https://github.com/mozillazg/pinyin-data), file pinyin.txt"
             % (version or "unknown")]
    lines += ["%s\t%s" % (chr(cp), rows[cp]) for cp in sorted(rows)]
    data = ("\r\n".join(lines) + "\r\n").encode("utf-8")
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)
    print("%s: %d rows, %d bytes" % (output, len(rows), len(data)))


if __name__ == "__main__":
    main(sys.argv)
