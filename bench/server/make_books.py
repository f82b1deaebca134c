#!/usr/bin/env python3
"""Writes the body of a SaveBook request with N original-looking books
(4 units x 5 lessons each), the first book's remark holding @@N@@.

usage: make_books.py COUNT OUTPUT
"""
import json
import sys

LINE = "小河的水清清的，鱼儿在水里游来游去，岸边的柳树轻轻摆动。"


def book(index):
    units = []
    for u in range(4):
        lessons = []
        for l in range(5):
            lessons.append({
                "id": "b%d-u%d-l%d" % (index, u, l),
                "LessonName": "%d 课文" % (u * 5 + l + 1),
                "Title": "课文",
                "Content": LINE * 10,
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


def main(argv):
    count, output = int(argv[1]), argv[2]
    body = {"Books": [book(i) for i in range(count)]}
    with open(output, "w", encoding="utf-8") as f:
        json.dump(body, f, ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    main(sys.argv)
