/*
 * Builds the plain-text sheets and export file names. worksheetText assembles the title, the
 * header lines from headerLines, the subline and one line per question from the question type,
 * joined with CR LF. sanitizeFileTitle makes a scope label usable in a file name, and fileBaseName
 * puts it between the sheet kind and the creation time.
 */
#include "worksheet/WorksheetText.h"

#include <QRegularExpression>

namespace bw {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Counted in UTF-16 units, so one character outside the BMP takes two.
constexpr qsizetype kMaxFileTitle = 60;

QString defaultFileTitle()
{
    return QStringLiteral("练习");
}

// Tab, CR and LF are listed explicitly but also fall under the control-character test below.
bool isReservedInFileName(QChar ch)
{
    switch (ch.unicode()) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'"':
    case u'<': case u'>': case u'|': case u'\r': case u'\n': case u'\t':
        return true;
    default:
        // Other control characters are not allowed in file names on every
        // system either.
        return ch.unicode() < 0x20 || ch.unicode() == 0x7F;
    }
}

// A text line of the sheet holds no line break of its own, so the file keeps
// CR LF line ends throughout (the DOCX drops such characters too).
QString singleLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    // Drops every character below 0x20 except tab; DEL is kept.
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x20 || ch == QLatin1Char('\t'))
            line.append(ch);
    }
    return line;
}

} // namespace

QString worksheetTitle(bool answers)
{
    return answers ? QStringLiteral("语文练习卷 · 答案") : QStringLiteral("语文练习卷");
}

QStringList headerLines(const WorksheetDocument &document)
{
    const QString classes = document.classLabels.isEmpty()
        ? QStringLiteral("未选择")
        : document.classLabels.join(QStringLiteral("、"));
    // The scope label may hold line breaks; worksheetText passes these lines through singleLine.
    return {QStringLiteral("范围：") + document.scopeLabel, QStringLiteral("字类：") + classes,
            QStringLiteral("题型：") + document.typeName};
}

QString worksheetSubline(const WorksheetDocument &document, bool answers)
{
    if (answers)
        return QStringLiteral("共 %1 题").arg(document.questions.size());
    return QStringLiteral(u"姓名：____________\u3000\u3000日期：________________");
}

QString worksheetText(const WorksheetDocument &document, const IQuestionType &type, bool answers)
{
    QStringList items;
    // Seven lines besides the questions: title, three header lines, subline and two empty lines.
    items.reserve(document.questions.size() + 8);
    items.append(worksheetTitle(answers));
    for (const QString &line : headerLines(document))
        items.append(singleLine(line));
    items.append(worksheetSubline(document, answers));
    items.append(QString());
    int number = 0;
    for (const WorksheetQuestion &q : document.questions) {
        ++number;
        // Questions are numbered from 1 in document order.
        items.append(answers ? type.answerText(q, number) : type.plainText(q, number));
    }
    // The trailing empty item makes the text end with CR LF.
    items.append(QString());
    return items.join(kCrLf);
}

QString sanitizeFileTitle(const QString &label)
{
    QString t = label.trimmed();
    if (t.isEmpty())
        t = defaultFileTitle();
    // Reserved characters become '-' before whitespace is handled, so a tab ends up as a single
    // '-'.
    for (QChar &ch : t) {
        if (isReservedInFileName(ch))
            ch = QLatin1Char('-');
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Runs of whitespace collapse to one '-', e.g. "a/b  c" becomes "a-b-c".
    t.replace(whitespace, QStringLiteral("-"));

    qsizetype begin = 0;
    qsizetype end = t.size();
    // Leading and trailing dashes are stripped. A label made only of dashes or reserved characters
    // falls back to the default title.
    while (begin < end && t.at(begin) == QLatin1Char('-'))
        ++begin;
    while (end > begin && t.at(end - 1) == QLatin1Char('-'))
        --end;
    t = t.mid(begin, end - begin);
    if (t.isEmpty())
        t = defaultFileTitle();

    // Truncating can split a surrogate pair, hence the check for a trailing high surrogate.
    if (t.size() > kMaxFileTitle) {
        t.truncate(kMaxFileTitle);
        // Never keep half of a surrogate pair: it is no character at all.
        if (t.back().isHighSurrogate())
            t.chop(1);
    }
    return t;
}

QString fileBaseName(const WorksheetDocument &document, bool answers)
{
    // Without a valid creation time, the current time is used, so two calls may give different
    // names.
    const QDateTime when =
        document.createdAt.isValid() ? document.createdAt : QDateTime::currentDateTime();
    return QStringLiteral("%1-%2-%3")
        .arg(answers ? QStringLiteral("答案") : QStringLiteral("练习卷"),
             sanitizeFileTitle(document.scopeLabel),
             when.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
}

} // namespace bw
