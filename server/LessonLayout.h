#pragma once

#include "server/IPageReader.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace bw::server {

// What the pictures of one lesson read as, in the form the client's lesson
// form takes.
struct LessonText {
    QString name;  // the heading as printed, e.g. "1 春天"
    QString title; // the heading without its lesson number
    QString content;      // paragraphs, one per line
    QString readingWords; // Han characters, each once, space separated
    QString writingWords;
    QString accumulation;
    QStringList warnings;

    bool isEmpty() const;
    // {"name", "title", "content", "readingWords", "writingWords",
    //  "accumulation", "warnings"}
    QJsonObject toJson() const;
};

// Arranges the lines read from the pictures of one lesson (in the order the
// pictures were given) into a lesson:
// - the heading is the first line that stands out (taller than the text, or
//   numbered like "1 春天" or "第1课 春天", or short and centred) before the
//   text starts;
// - lines of pinyin only, page numbers and stray marks from illustrations
//   are left out;
// - the text is split into paragraphs where a line is indented, follows a
//   short line or a wider gap; a paragraph that runs on to the next picture
//   is joined;
// - lines after "识字表"/"我会认", "写字表"/"我会写" or "日积月累"/"积累"
//   go to the reading characters, the writing characters or the
//   accumulation instead of the text.
// The warnings always say that the text was read offline and must be
// checked, and name the pictures in which nothing was found.
LessonText arrangeLesson(const QList<OcrPage> &pages);

// "1 春天" → {"1 春天", "春天"}; "第3课春雨" → {"第3课 春雨", "春雨"};
// a heading without number is both.
struct LessonHeading {
    QString name;
    QString title;
};
LessonHeading splitHeading(const QString &heading);

// Removes the spaces the recogniser puts between Chinese characters and
// punctuation, keeping those between Latin words and numbers, and turns
// ASCII punctuation next to Chinese text into its full-width form.
QString tidyChineseLine(const QString &line);

} // namespace bw::server
