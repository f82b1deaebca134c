#!/usr/bin/env python3
"""Derive server/data/words.tsv, the word list of the companion server's
offline word engine, from the dictionary that jieba ships (dict.txt, one
"word frequency tag" entry per line; Debian package python3-jieba).

Kept: words of 2 to 4 Han characters (CJK Extension A, Unified Ideographs,
compatibility ideographs) with a frequency of at least MIN_FREQUENCY.
Left out: person names (nr, nrt, nrfg), place names (ns), organisation names
(nt), other proper nouns (nz), abbreviations (j, mostly names of bodies), and
a short list of words unsuitable for a primary-school word bank. Kept all the
same: the few place names that primary-school lessons are written about
(长城, 长江, 黄河, …), which pupils write in dictation.
Order: most frequent first, then by code points. UTF-8, LF line ends.

usage: make_word_list.py [SOURCE_DICT_TXT] [OUTPUT_TSV]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_SOURCE = "/usr/lib/python3/dist-packages/jieba/dict.txt"
DEFAULT_OUTPUT = os.path.join(ROOT, "server", "data", "words.tsv")

MIN_FREQUENCY = 5
HAN_WORD = re.compile(r"^[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]{2,4}$")
PROPER_NOUN_TAGS = ("nr", "ns", "nt", "nz")
ABBREVIATION_TAG = "j"

# Any word containing one of these is left out: swearing, sexual and similar
# words that have no place in a list shown to children.
UNSUITABLE_PARTS = (
    "妈的", "他妈", "你妈", "操你", "狗日", "日你", "傻逼", "牛逼", "鸡巴", "王八蛋",
    "婊", "妓", "嫖", "娼", "淫", "屌", "杂种", "贱人", "混蛋", "傻蛋",
    "强奸", "轮奸", "性交", "色情", "裸体", "阴茎", "阴道", "乳头", "乳房", "放屁",
)


# Place names that primary-school Chinese lessons are about, kept although
# their tag is a proper noun's.
SCHOOL_PLACE_NAMES = {
    "中国", "北京", "天安门", "长城", "长江", "黄河", "泰山", "黄山", "西湖",
    "桂林", "台湾", "香港", "澳门", "上海", "天山", "日月潭",
}


def wanted(word, tag):
    if not HAN_WORD.match(word):
        return False
    if word in SCHOOL_PLACE_NAMES:
        return True
    if tag.startswith(PROPER_NOUN_TAGS) or tag == ABBREVIATION_TAG:
        return False
    return not any(part in word for part in UNSUITABLE_PARTS)


def read_words(source):
    best = {}
    with open(source, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 3 or not fields[1].isdigit():
                continue
            word, frequency, tag = fields[0], int(fields[1]), fields[2]
            if frequency < MIN_FREQUENCY or not wanted(word, tag):
                continue
            best[word] = max(frequency, best.get(word, 0))
    return sorted(best.items(), key=lambda item: (-item[1], item[0]))


def main(argv):
    source = argv[1] if len(argv) > 1 else DEFAULT_SOURCE
    output = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    words = read_words(source)
    lines = ["# word\tfrequency (most frequent first)",
             "# derived by scripts/make_word_list.py from the jieba dictionary (dict.txt),",
             "# https://github.com/fxsjy/jieba, Copyright 2012-2017 Sun Junyi, MIT (Expat) licence;",
             "# see WORDS-LICENSE.txt next to this file"]
    lines += ["%s\t%d" % item for item in words]
    data = ("\n".join(lines) + "\n").encode("utf-8")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)
    print("%s: %d words, %d bytes" % (output, len(words), len(data)))


if __name__ == "__main__":
    main(sys.argv)
