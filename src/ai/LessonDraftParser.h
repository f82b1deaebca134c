#pragma once

#include "ai/LessonOcrDraft.h"
#include "core/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace bw {

// Turns the vision model's answer into a lesson draft.
Result<LessonOcrDraft> parseLessonDraft(const QString &answer);

// Removes code fences and keeps the text from the first "{" to the last "}".
QString stripJsonFences(const QString &text);

// True when the object carries at least one lesson field itself.
bool looksLikeLesson(const QJsonObject &object);

// The Han characters of the text, each once, joined by single spaces.
QString normalizeCharList(const QString &text);

// Line feeds only; no leading line feeds, no trailing line feeds or spaces.
QString normalizeBlockText(const QString &text);

QStringList readWarnings(const QJsonObject &object);

} // namespace bw
