#pragma once

// Shared pieces of the worksheet tests: the sample books, small documents
// and the independent Python checkers next to these sources.

#include "core/Textbook.h"
#include "worksheet/WorksheetTypes.h"

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace bw::test {

// Runs one of the Python helpers of this folder with Debian's interpreter
// and returns its standard output; fails the test when the script fails.
inline QByteArray runPythonHelper(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(BW_SYSTEM_PYTHON),
                  QStringList{QStringLiteral(BW_WORKSHEET_TEST_DIR "/") + script} + arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << script << arguments << "failed:"
                             << QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

inline Lesson lesson(const QString &id, const QString &name, const QString &title,
                     const QString &content, const QString &writing, const QString &reading)
{
    Lesson l;
    l.id = id;
    l.name = name;
    l.title = title;
    l.content = content;
    l.writingWords = writing;
    l.readingWords = reading;
    return l;
}

// Two books that reuse unit and lesson ids, as separate books may.
inline QList<Book> sampleBooks()
{
    Book first;
    first.name = QStringLiteral("一年级上册");
    Unit u1;
    u1.id = QStringLiteral("u1");
    u1.name = QStringLiteral("第一单元");
    u1.lessons = {lesson("l1", "天地人", "天地人", "天地人，你我他。", "天人", "天地人你我他"),
                  lesson("l2", "金木水火土", "金木水火土", "一二三四五，金木水火土。", "木水",
                         "一二三金木")};
    Unit u2;
    u2.id = QStringLiteral("u2");
    u2.name = QStringLiteral("第二单元");
    u2.lessons = {lesson("l3", "小小的船", "小小的船", "弯弯的月儿小小的船。", "月儿", "弯船")};
    first.units = {u1, u2};

    Book second;
    second.name = QStringLiteral("二年级上册");
    Unit v1;
    v1.id = QStringLiteral("u1");
    v1.name = QStringLiteral("识字");
    v1.lessons = {lesson("l1", "场景歌", "场景歌", "一只海鸥。", "场景", "歌海")};
    second.units = {v1};
    return {first, second};
}

inline WorksheetQuestion question(const QString &word, QChar target, const QString &pinyin)
{
    WorksheetQuestion q;
    q.word = word;
    q.target = target;
    q.targetIndex = int(word.indexOf(target));
    q.pinyin = pinyin;
    q.answer = QString(target);
    return q;
}

inline WorksheetDocument sampleDocument(QList<WorksheetQuestion> questions,
                                        const QString &label = QStringLiteral("一年级上册"))
{
    WorksheetDocument document;
    document.scopeLabel = label;
    document.classLabels = {QStringLiteral("会写字"), QStringLiteral("会认字")};
    document.typeId = QStringLiteral("fill-blank");
    document.typeName = QStringLiteral("填字");
    document.seed = 7;
    document.createdAt = QDateTime(QDate(2025, 3, 1), QTime(8, 15, 30));
    document.questions = std::move(questions);
    document.questionCount = int(document.questions.size());
    return document;
}

// n questions on distinct words, with pinyin.
inline WorksheetDocument largeDocument(int n)
{
    QList<WorksheetQuestion> questions;
    for (int i = 0; i < n; ++i) {
        const QChar a(char16_t(0x4E00 + 2 * i));
        const QChar b(char16_t(0x4E01 + 2 * i));
        questions.append(question(QString(a) + b, i % 2 ? b : a, QStringLiteral("pīn")));
    }
    return sampleDocument(questions);
}

} // namespace bw::test
