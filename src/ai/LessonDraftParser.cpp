/*
 * Parses an AI answer into a lesson draft. It strips Markdown fences and any text around the
 * outermost braces, then parses JSON that is an object or a one-object array. When that object has
 * none of the probe keys, it unwraps a data, result or lesson wrapper. Each field is then read
 * under several English or Chinese key names and normalized: names and titles are flattened to one
 * line, blocks keep their line breaks, and character lists become distinct Han characters
 * separated by spaces. An answer with no field filled fails, and a missing name takes the title.
 */
#include "LessonDraftParser.h"

#include "ai/WordBankParser.h"
#include "core/JsonLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QVariant>

namespace bw {

namespace {

const QStringList kNameKeys = {
    QStringLiteral("name"), QStringLiteral("Name"), QStringLiteral("lessonName"),
    QStringLiteral("LessonName"), QStringLiteral("课文名"), QStringLiteral("课文名称"),
    QStringLiteral("课名")};
const QStringList kTitleKeys = {QStringLiteral("title"), QStringLiteral("Title"),
                                QStringLiteral("题目"), QStringLiteral("标题")};
const QStringList kContentKeys = {QStringLiteral("content"), QStringLiteral("Content"),
                                  QStringLiteral("正文"), QStringLiteral("内容"),
                                  QStringLiteral("课文")};
const QStringList kReadingKeys = {QStringLiteral("readingWords"), QStringLiteral("ReadingWords"),
                                  QStringLiteral("识字表"), QStringLiteral("会认字")};
const QStringList kWritingKeys = {QStringLiteral("writingWords"), QStringLiteral("WritingWords"),
                                  QStringLiteral("写字表"), QStringLiteral("会写字")};
const QStringList kAccumulationKeys = {
    QStringLiteral("accumulation"), QStringLiteral("Accumulation"), QStringLiteral("积累"),
    QStringLiteral("积累与运用"), QStringLiteral("词语积累")};
const QStringList kWarningKeys = {QStringLiteral("warnings"), QStringLiteral("Warnings"),
                                  QStringLiteral("提醒"), QStringLiteral("警告")};
const QStringList kWrapperKeys = {QStringLiteral("data"), QStringLiteral("Data"),
                                  QStringLiteral("result"), QStringLiteral("Result"),
                                  QStringLiteral("lesson"), QStringLiteral("Lesson")};

// The shorter key groups that decide whether an object is the lesson itself.
const QList<QStringList> kLessonProbeGroups = {
    {QStringLiteral("name"), QStringLiteral("lessonName"), QStringLiteral("课文名"),
     QStringLiteral("课文名称")},
    {QStringLiteral("title"), QStringLiteral("题目"), QStringLiteral("标题")},
    {QStringLiteral("content"), QStringLiteral("正文"), QStringLiteral("内容")},
    {QStringLiteral("readingWords"), QStringLiteral("识字表")},
    {QStringLiteral("writingWords"), QStringLiteral("写字表")},
    {QStringLiteral("accumulation"), QStringLiteral("积累")},
};

QString singleLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // simplified also collapses runs of whitespace and trims both ends.
    return text.simplified();
}

Result<LessonOcrDraft> failure(ErrorKind kind, const QString &message, const QString &detail = {})
{
    return Result<LessonOcrDraft>::failure({kind, message, detail});
}

} // namespace

QString stripJsonFences(const QString &text)
{
    QString result = text;
    result.remove(QStringLiteral("```json"));
    result.remove(QStringLiteral("```JSON"));
    result.remove(QStringLiteral("```"));
    // Keeps the span from the first '{' to the last '}': "Here:\n{…}\nDone" becomes "{…}". Without
    // such a pair, the text is kept as it is.
    const qsizetype begin = result.indexOf(QLatin1Char('{'));
    const qsizetype end = result.lastIndexOf(QLatin1Char('}'));
    if (begin >= 0 && begin < end)
        result = result.mid(begin, end - begin + 1);
    return result.trimmed();
}

bool looksLikeLesson(const QJsonObject &object)
{
    for (const QStringList &keys : kLessonProbeGroups) {
        // A non-empty value under any key of any group is enough to count as a lesson.
        if (!stringValue(object, keys).isEmpty())
            return true;
    }
    return false;
}

QString normalizeCharList(const QString &text)
{
    QString result;
    QSet<QChar> seen;
    for (const QChar ch : text) {
        // Repeats and characters that isHan rejects are dropped: "春，风 春" becomes "春 风".
        if (!isHan(ch) || seen.contains(ch))
            continue;
        seen.insert(ch);
        if (!result.isEmpty())
            result.append(QLatin1Char(' '));
        result.append(ch);
    }
    return result;
}

QString normalizeBlockText(const QString &text)
{
    QString result = text;
    // CRLF is replaced first, so it becomes a single '\n' rather than two.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    qsizetype begin = 0;
    while (begin < result.size() && result.at(begin) == QLatin1Char('\n'))
        ++begin;
    qsizetype end = result.size();
    // Only leading newlines are removed, but both trailing newlines and trailing spaces are, so
    // indentation on the first line is kept.
    while (end > begin
           && (result.at(end - 1) == QLatin1Char('\n') || result.at(end - 1) == QLatin1Char(' ')))
        --end;
    return result.mid(begin, end - begin);
}

QStringList readWarnings(const QJsonObject &object)
{
    const QJsonValue value = findValue(object, kWarningKeys);
    QStringList warnings;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            warnings.append(text);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            // Non-string elements are converted through QVariant, so a number 3 becomes "3".
            const QString text = element.isString() ? element.toString()
                                                    : element.toVariant().toString();
            if (!text.trimmed().isEmpty())
                warnings.append(text.trimmed());
        }
    }
    return warnings;
}

Result<LessonOcrDraft> parseLessonDraft(const QString &answer)
{
    const QString text = stripJsonFences(answer);
    if (text.isEmpty())
        return failure(ErrorKind::AiContent, QStringLiteral("AI 未返回识别内容"));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // The parser's error text goes into the error detail, not the message.
    if (parseError.error != QJsonParseError::NoError) {
        return failure(ErrorKind::BadData, QStringLiteral("AI 返回内容不是有效 JSON"),
                       parseError.errorString());
    }

    QJsonObject lesson;
    if (document.isObject()) {
        lesson = document.object();
    } else if (document.isArray() && document.array().size() == 1
               && document.array().first().isObject()) {
        lesson = document.array().first().toObject();
    } else {
        return failure(ErrorKind::BadData, QStringLiteral("AI 返回内容格式异常"));
    }

    // The wrapper replaces the object only when the object has no probe key and the wrapper is
    // non-empty.
    if (!looksLikeLesson(lesson)) {
        const QJsonObject wrapped = objectValue(lesson, kWrapperKeys);
        if (!wrapped.isEmpty())
            lesson = wrapped;
    }

    LessonOcrDraft draft;
    draft.name = singleLine(stringValue(lesson, kNameKeys));
    draft.title = singleLine(stringValue(lesson, kTitleKeys));
    draft.content = normalizeBlockText(stringValue(lesson, kContentKeys));
    draft.readingWords = normalizeCharList(stringValue(lesson, kReadingKeys));
    draft.writingWords = normalizeCharList(stringValue(lesson, kWritingKeys));
    draft.accumulation = normalizeBlockText(stringValue(lesson, kAccumulationKeys));
    draft.warnings = readWarnings(lesson);

    // Warnings alone do not count as recognized content.
    if (draft.name.isEmpty() && draft.title.isEmpty() && draft.content.isEmpty()
        && draft.readingWords.isEmpty() && draft.writingWords.isEmpty()
        && draft.accumulation.isEmpty()) {
        return failure(ErrorKind::AiContent,
                       QStringLiteral("AI 未识别出课文内容，请确认图片清晰后重试"));
    }
    if (draft.name.isEmpty())
        draft.name = draft.title;
    return Result<LessonOcrDraft>::success(std::move(draft));
}

} // namespace bw
