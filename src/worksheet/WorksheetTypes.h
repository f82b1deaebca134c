#pragma once

#include "core/Scope.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace bw {

// Which characters of the chosen lessons a worksheet is built from.
enum class WorksheetCharClass : int {
    Writing = 0, // 会写字: the writing lists
    Reading = 1, // 会认字: the reading lists
    Text = 2,    // 课文中字: characters of titles and texts
};

// Display name of a character class ("会写字", "会认字", "课文中字"), or an
// empty text for a value outside the enumeration.
QString worksheetCharClassName(int charClass);

// One ticked entry of the scope tree. An empty lessonId selects a whole unit,
// empty unitId and lessonId a whole book; a lessonId without unitId matches
// that lesson in any unit of the book.
struct ScopeSelection {
    QString bookName;
    QString unitId;
    QString lessonId;

    friend bool operator==(const ScopeSelection &, const ScopeSelection &) = default;
};

// What the worksheet page asks for.
struct WorksheetRequest {
    QList<ScopeSelection> selections;
    QSet<int> charClasses; // WorksheetCharClass values
    int questionCount = 50;
    QString typeId = QStringLiteral("fill-blank");
    quint32 seed = 0; // 0 = choose a random seed
};

// The characters a worksheet may ask for, with the scope they came from.
struct WorksheetCandidates {
    Scope scope;
    QString chars;
    QString label;
    QStringList classLabels;
};

// One fill-in question: the word, the character to write and its place.
struct WorksheetQuestion {
    QString word;
    QChar target;
    int targetIndex = -1;
    QString pinyin;
    QString answer;

    friend bool operator==(const WorksheetQuestion &, const WorksheetQuestion &) = default;
};

// A generated worksheet, ready for preview and export.
struct WorksheetDocument {
    Scope scope;
    QString scopeLabel;
    QStringList classLabels;
    QString typeId;
    QString typeName;
    quint32 seed = 0;
    int questionCount = 50;
    bool aiFailed = false;
    QString notes;
    QDateTime createdAt;
    QList<WorksheetQuestion> questions;

    // Appends a remark of the generation, separated by a single space.
    void addNote(const QString &text)
    {
        if (text.isEmpty())
            return;
        if (!notes.isEmpty())
            notes += QLatin1Char(' ');
        notes += text;
    }
};

} // namespace bw
