#pragma once

#include <QString>
#include <QStringList>

namespace bw {

// What the vision model read from the pictures of one lesson, normalised the
// way the lesson form expects its fields.
struct LessonOcrDraft {
    QString name;          // single line; falls back to title
    QString title;         // single line
    QString content;       // paragraphs separated by line feeds
    QString readingWords;  // Han characters, each once, space separated
    QString writingWords;  // same form
    QString accumulation;  // line breaks kept
    QStringList warnings;  // the model's remarks, trimmed, non-empty

    friend bool operator==(const LessonOcrDraft &, const LessonOcrDraft &) = default;
};

} // namespace bw
