#pragma once

#include <QList>
#include <QString>

namespace bw {

struct Lesson {
    QString id;
    QString name;          // 课文名称
    QString title;
    QString content;       // 课文内容
    QString readingWords;  // 识字表, free text as typed
    QString writingWords;  // 写字表, free text as typed
    QString accumulation;  // 积累

    friend bool operator==(const Lesson &, const Lesson &) = default;
};

struct Unit {
    QString id;
    QString name;
    QList<Lesson> lessons;

    friend bool operator==(const Unit &, const Unit &) = default;
};

inline const QString kDefaultBookType = QStringLiteral("语文");

struct Book {
    QString type = kDefaultBookType;
    QString name;
    QString remark;
    QList<Unit> units;

    friend bool operator==(const Book &, const Book &) = default;
};

} // namespace bw
