#!/usr/bin/env python3
"""Writes the body of a SaveBook request with COUNT books of UNITS units of
LESSONS lessons, the first book's remark holding @@N@@.

Lesson texts repeat one line ten times unless --varied is given: then they
are sentences of words drawn by frequency from the server's word list, which
compress about as well as real lesson texts do.

usage: make_books.py COUNT OUTPUT [--units N] [--lessons N] [--varied WORDS.tsv]
"""
import argparse
import json
import random

LINE = "小河的水清清的，鱼儿在水里游来游去，岸边的柳树轻轻摆动。"
PUNCTUATION = "，，，。！？、；"


class VariedText:
    def __init__(self, words_path):
        self.words = []
        with open(words_path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                self.words.append(line.split("\t")[0])
                if len(self.words) >= 6000:
                    break
        self.weights = [1.0 / (i + 10) for i in range(len(self.words))]
        self.random = random.Random(7)

    def sentence(self):
        count = self.random.randint(3, 7)
        return "".join(self.random.choices(self.words, self.weights, k=count)) + self.random.choice(PUNCTUATION)

    def content(self):
        return "\n".join(self.sentence() + self.sentence() for _ in range(9))


def book(index, units_per_book, lessons_per_unit, varied):
    units = []
    for u in range(units_per_book):
        lessons = []
        for l in range(lessons_per_unit):
            lessons.append({
                "id": "b%d-u%d-l%d" % (index, u, l),
                "LessonName": "%d 课文" % (u * lessons_per_unit + l + 1),
                "Title": "课文",
                "Content": varied.content() if varied else LINE * 10,
                "ReadingWords": "河 清 鱼 游 岸 柳 摆",
                "WritingWords": "水 鱼 河 岸",
                "Accumulation": "清清的 游来游去",
            })
        units.append({"id": "b%d-u%d" % (index, u), "UnitName": "第%d单元" % (u + 1), "Lessons": lessons})
    return {
        "BooksType": "语文",
        "BooksName": "练习册 %d" % (index + 1),
        "Remark": "@@N@@" if index == 0 else "",
        "BooksContent": json.dumps(units, ensure_ascii=False, separators=(",", ":")),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("output")
    parser.add_argument("--units", type=int, default=4)
    parser.add_argument("--lessons", type=int, default=5)
    parser.add_argument("--varied", metavar="WORDS_TSV")
    args = parser.parse_args()
    varied = VariedText(args.varied) if args.varied else None
    body = {"Books": [book(i, args.units, args.lessons, varied) for i in range(args.count)]}
    with open(args.output, "w", encoding="utf-8") as f:
        json.dump(body, f, ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    main()
