#!/usr/bin/env python3
"""Derive resources/pinyin/word-pinyin.tsv, the word readings that the
program lays over its one-reading-per-character table (pinyin.tsv).

Two kinds of rows, told apart by the length of the key:

- word rows (two or more characters): the reading of every character of a
  word, from the phrase-pinyin-data set (its file pinyin.txt).  Only words
  that change a reading are kept: a word is left out when the character
  table, together with the shorter words kept before it (longest match
  first), already reads it the same way.  Words are also kept when one of
  the characters whose reading depends on its neighbours (CONTEXT_CHARACTERS)
  would otherwise be left to those rules.  一 and 不 are written in their
  citation tones (yī, bù) whatever tone sandhi the data set shows, and the
  potential complement V不得 (舍不得) ends in a neutral de where the data set
  writes dé.

- character rows (one character): every reading of a polyphonic character,
  most common first, for showing a character on its own.  A reading counts
  when words in use carry it: the words of the jieba dictionary (with their
  frequencies) and of the phrase data set, read as the program reads them.
  Rows are written only where the list differs from the table's one reading.

UTF-8 without BOM, CR LF line ends, rows in code-point order of the key.

usage: make_word_pinyin.py [PHRASES_TXT] [PINYIN_DATA_TXT] [JIEBA_DICT_TXT] [OUTPUT_TSV]
"""
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DATA = os.path.join(ROOT, "..", "shared", "data")
DEFAULT_PHRASES = os.path.join(DATA, "phrase-pinyin-data", "pinyin.txt")
DEFAULT_READINGS = os.path.join(DATA, "pinyin-data", "pinyin.txt")
DEFAULT_FREQUENCIES = "/usr/lib/python3/dist-packages/jieba/dict.txt"
CHARACTER_TABLE = os.path.join(ROOT, "resources", "pinyin", "pinyin.tsv")
DEFAULT_OUTPUT = os.path.join(ROOT, "resources", "pinyin", "word-pinyin.tsv")

# Characters whose reading the program decides from the characters around
# them when no word covers them (particles, 长 after a degree adverb, 只 as a
# measure word).  Must match the rules in src/app/PinyinContextRules.cpp.
CONTEXT_CHARACTERS = set("的地得了着长只")

CITATION_TONES = {"一": "yī", "不": "bù"}

# The reading a character has when it stands as a word on its own, where the
# general rule (see standalone_reading) gives another.
STANDALONE_READINGS = {"长": "cháng", "似": "sì"}

# Readings that lead in what pupils read although the general word
# frequencies rank another reading of the character first (长 in 长江, 很长;
# 累 "tired").
SCHOOL_FIRST = {"长": "cháng", "累": "lèi"}

# A reading is listed for a character when it carries at least this share of
# the character's weighted uses, or occurs in at least MIN_PHRASES words of
# the phrase data set.
MIN_SHARE = 0.005
MIN_PHRASES = 3

ROW = re.compile(r"^U\+([0-9A-Fa-f]{4,6}):\s*([^#]+?)\s*(?:#.*)?$")
NEUTRAL = re.compile(r"^[a-zü]+$")


def read_character_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("#") or len(line) < 3 or line[1] != "\t":
                continue
            table[line[0]] = line[2:].strip()
    return table


def read_all_readings(path):
    readings = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line.rstrip("\r\n"))
            if m:
                readings[chr(int(m.group(1), 16))] = [r.strip() for r in m.group(2).split(",")]
    return readings


def read_phrases(path, table):
    """Word -> list of readings, first entry of a word wins, in file order."""
    version = ""
    phrases = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                if line.startswith("# version:"):
                    version = line.split(":", 1)[1].strip()
                continue
            word, sep, rest = line.split("#", 1)[0].strip().partition(":")
            syllables = rest.split()
            if not sep or len(word) < 2 or word in phrases or len(syllables) != len(word):
                continue
            if any(ch not in table for ch in word):
                continue
            phrases[word] = with_neutral_complement(word, [CITATION_TONES.get(ch, s) for ch, s in zip(word, syllables)])
    return version, phrases


def with_neutral_complement(word, readings):
    """V不得 (舍不得, 怪不得, 恨不得) ends in a neutral de, which the data set
    writes dé."""
    if len(word) == 3 and word.endswith("不得"):
        readings[2] = "de"
    return readings


class Reader:
    """Reads a text as the program does, without the context rules: longest
    word first, the character table for characters no word covers."""

    def __init__(self, table):
        self.table = table
        self.words = {}
        self.longest = 0

    def add(self, word, readings):
        self.words[word] = readings
        self.longest = max(self.longest, len(word))

    def read(self, text):
        readings, uncovered = [], []
        i = 0
        while i < len(text):
            for length in range(min(self.longest, len(text) - i), 1, -1):
                match = self.words.get(text[i:i + length])
                if match:
                    readings += match
                    i += length
                    break
            else:
                readings.append(self.table.get(text[i], ""))
                uncovered.append(i)
                i += 1
        return readings, uncovered


def needed_words(phrases, table):
    """The words to keep, shortest first so every decision sees the shorter
    words already kept."""
    reader = Reader(table)
    for word in sorted(phrases, key=len):
        readings, uncovered = reader.read(word)
        context_left_to_rules = any(word[i] in CONTEXT_CHARACTERS for i in uncovered)
        if readings != phrases[word] or context_left_to_rules:
            reader.add(word, phrases[word])
    return reader


def read_frequencies(path):
    words, singles = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 2 or not fields[1].isdigit():
                continue
            word, count = fields[0], int(fields[1])
            tag = fields[2] if len(fields) > 2 else ""
            (singles if len(word) == 1 else words).append((word, count, tag))
    return words, singles


def is_neutral(reading):
    return NEUTRAL.match(reading) is not None


def standalone_reading(ch, tag, listed):
    """How the character reads as a word of its own: particles (jieba tags
    u*, y*) in their neutral tone, anything else in its first toned reading."""
    if ch in STANDALONE_READINGS:
        return STANDALONE_READINGS[ch]
    neutral = [r for r in listed if is_neutral(r)]
    toned = [r for r in listed if not is_neutral(r)]
    if tag[:1] in ("u", "y") and neutral:
        return neutral[0]
    return toned[0] if toned else listed[0]


def character_readings(reader, phrases, frequencies, table, all_readings):
    """Character -> its readings in use, most common first."""
    words, singles = frequencies
    weight = collections.defaultdict(collections.Counter)
    in_phrases = collections.defaultdict(collections.Counter)
    standalone = {}
    for word, count, _ in words:
        if all(ch in table for ch in word):
            for ch, reading in zip(word, reader.read(word)[0]):
                weight[ch][reading] += count
    for ch, count, tag in singles:
        if ch in all_readings:
            standalone[ch] = standalone_reading(ch, tag, all_readings[ch])
            weight[ch][standalone[ch]] += count
    for word, readings in phrases.items():
        for ch, reading in zip(word, readings):
            in_phrases[ch][reading] += 1

    result = {}
    for ch, listed in all_readings.items():
        if ch not in table:
            continue
        total = sum(weight[ch].values())
        alone = standalone.get(ch) or standalone_reading(ch, "", listed)

        def in_use(r):
            return (total and weight[ch][r] / total >= MIN_SHARE) or in_phrases[ch][r] >= MIN_PHRASES

        def rank(r):
            # A neutral tone that the character only has inside words (子 in
            # 孩子) does not lead when the character is shown on its own.
            return (r != SCHOOL_FIRST.get(ch), is_neutral(r) and r != alone,
                    -weight[ch][r], -in_phrases[ch][r], listed.index(r))

        readings = sorted((r for r in listed if in_use(r)), key=rank)
        if readings and readings != [table[ch]]:
            result[ch] = readings
    return result


def main(argv):
    phrases_path = argv[1] if len(argv) > 1 else DEFAULT_PHRASES
    readings_path = argv[2] if len(argv) > 2 else DEFAULT_READINGS
    frequencies_path = argv[3] if len(argv) > 3 else DEFAULT_FREQUENCIES
    output = argv[4] if len(argv) > 4 else DEFAULT_OUTPUT

    table = read_character_table(CHARACTER_TABLE)
    version, phrases = read_phrases(phrases_path, table)
    reader = needed_words(phrases, table)
    characters = character_readings(reader, phrases, read_frequencies(frequencies_path),
                                    table, read_all_readings(readings_path))

    rows = {word: " ".join(readings) for word, readings in reader.words.items()}
    rows.update({ch: " ".join(readings) for ch, readings in characters.items()})
    lines = ["# word\tpinyin of each character, where the character table reads the word otherwise",
             "# character\tevery reading in use, most common first",
             "# source: phrase-pinyin-data %s (https://github.com/mozillazg/phrase-pinyin-data), "
             "file pinyin.txt; readings ordered by the word frequencies of jieba "
             "(https://github.com/fxsjy/jieba)" % (version or "unknown")]
    lines += ["%s\t%s" % (key, rows[key]) for key in sorted(rows)]
    data = ("\r\n".join(lines) + "\r\n").encode("utf-8")
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)
    print("%s: %d words of %d, %d characters, %d bytes"
          % (output, len(reader.words), len(phrases), len(characters), len(data)))


if __name__ == "__main__":
    main(sys.argv)
