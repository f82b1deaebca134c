/*
 * Checks validateBooks and validateBook against books built from a compact text form. Each row
 * gives a list of book descriptions and the single message expected, empty for success. A failure
 * is InvalidInput with no detail, and only the first problem found is reported. Names are compared
 * exactly, so a trailing space makes a different name, and %1 or %2 inside a name appears
 * literally in the message.
 */
#include "core/BookValidation.h"

#include <QTest>

using namespace bw;

namespace {

// A book described compactly: "书|单元:课,课|单元:课".
Book book(const QString &description)
{
    // The first '|' part is the book name and each later part is a unit; a unit part splits on ':'
    // into a name and an optional comma-separated lesson list. A part without ':' gives a unit
    // with no lessons. Separators cannot be escaped, so names here never contain |, : or ,.
    const QStringList parts = description.split(QLatin1Char('|'));
    Book b;
    b.name = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringList unitParts = parts[i].split(QLatin1Char(':'));
        Unit u;
        u.name = unitParts.first();
        if (unitParts.size() > 1) {
            for (const QString &name : unitParts[1].split(QLatin1Char(','))) {
                Lesson l;
                l.name = name;
                u.lessons.append(l);
            }
        }
        b.units.append(u);
    }
    return b;
}

} // namespace

class TestBookValidation : public QObject {
    Q_OBJECT
private slots:
    void validate_data()
    {
        QTest::addColumn<QStringList>("books");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty list") << QStringList() << QString();
        QTest::newRow("valid") << QStringList{"书|一:甲,乙|二:甲"} << QString();
        QTest::newRow("book without units") << QStringList{"书"} << QString();
        QTest::newRow("blank book name") << QStringList{"   "} << QStringLiteral("书本名称不能为空");
        // The blank unit name is reported, and the repeated lesson in the later unit is never
        // reached.
        QTest::newRow("first problem only") << QStringList{"书| :甲|二:乙,乙"}
                                            << QStringLiteral("《书》中存在空单元名");
        QTest::newRow("trailing space differs") << QStringList{"书|第一单元|第一单元 "} << QString();
        QTest::newRow("repeated unit") << QStringList{"书|第一单元|第一单元"}
                                       << QStringLiteral("《书》中存在重复单元：第一单元");
        QTest::newRow("blank lesson") << QStringList{"书|一:甲, "}
                                      << QStringLiteral("单元《一》中存在空课文名");
        QTest::newRow("repeated lesson") << QStringList{"书|一:甲,甲"}
                                         << QStringLiteral("单元《一》中存在重复课文：甲");
        QTest::newRow("repeated book") << QStringList{"书|一", "书|二"}
                                       << QStringLiteral("存在重复书名：书");
        // The second book's own blank unit is reported before its clash with the first book's
        // name.
        QTest::newRow("own check before name clash") << QStringList{"书|一", "书| "}
                                                     << QStringLiteral("《书》中存在空单元名");
        QTest::newRow("names with placeholders") << QStringList{"书|%2:%1,%1"}
                                                 << QStringLiteral("单元《%2》中存在重复课文：%1");
    }
    void validate()
    {
        QFETCH(QStringList, books);
        QFETCH(QString, message);
        QList<Book> list;
        for (const QString &b : books)
            list.append(book(b));
        const Result<void> r = validateBooks(list);
        QCOMPARE(r.ok, message.isEmpty());
        QCOMPARE(r.error.message, message);
        QCOMPARE(r.error.kind, message.isEmpty() ? ErrorKind::None : ErrorKind::InvalidInput);
        QVERIFY(r.error.detail.isEmpty());
        // For a single book, validateBook must report the same message as validateBooks.
        if (list.size() == 1)
            QCOMPARE(validateBook(list.first()).error.message, message);
    }
};

QTEST_GUILESS_MAIN(TestBookValidation)
#include "tst_bookvalidation.moc"
