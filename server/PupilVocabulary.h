#pragma once

#include "core/Textbook.h"

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>

namespace bw::server {

class WordEngine;

// What a pupil has met, as far as the server can tell from a word request
// and the account's books: the words of the lessons being practised, the
// words of the texts read so far, and the characters learnt so far. The word
// engine prefers words from these, in this order.
struct PupilVocabulary {
    QSet<QString> lessonWords;   // the words of the practised lessons' texts
    QSet<QString> metWords;      // the words of every text read up to them
    QSet<QChar> knownCharacters; // empty: nothing is known about the pupil
    bool located = false;        // the practised lessons were found in the books

    bool isEmpty() const { return lessonWords.isEmpty() && knownCharacters.isEmpty(); }
};

// The vocabulary behind a word request. context is the request's "Context":
// the practised lessons as the client sends them (a JSON array of objects
// with "课文名称" and "课文内容"), or plain text. The lessons are looked up in
// the account's books (by name and text, else by name); the pupil then knows
// every character of that book's lessons up to the last practised one (their
// names, titles, texts, 识字表, 写字表 and 积累) and of the books of earlier
// grades the account holds ("一年级上册" comes before "一年级下册"). Lessons
// not found in any book count as met themselves. Texts are split into words
// by the engine's list.
PupilVocabulary pupilVocabulary(const QString &context, const QList<Book> &books, const WordEngine &words);

// The place of a book's grade and term in school, from its name: 1 for
// "一年级上册" up to 12 for "六年级下册"; 0 when the name does not say.
int schoolTermOf(const QString &bookName);

} // namespace bw::server
