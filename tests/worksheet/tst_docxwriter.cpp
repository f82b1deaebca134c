// The DOCX package: its ZIP container and XML parts read back by independent
// consumers (Info-ZIP's unzip, Python's zipfile and XML parser, python-docx),
// plus the exact document part for a small worksheet.

#include "WorksheetTestSupport.h"

#include "worksheet/DocxWriter.h"
#include "worksheet/FillBlankType.h"
#include "worksheet/ZipStoreWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace bw;
using bw::test::question;
using bw::test::sampleDocument;

namespace {

// A type that prints its hint beside a stem without a blank.
class InlineHintType final : public IQuestionType {
public:
    QString id() const override { return QStringLiteral("inline"); }
    QString name() const override { return QStringLiteral("看拼音写词"); }
    // Returns false without filling the question, so this type cannot produce questions itself;
    // the tests here build questions with test::question and pass them straight to DocxWriter.
    bool generate(const QuestionInput &, WorksheetQuestion &) const override { return false; }
    QString hint(const WorksheetQuestion &q) const override { return q.pinyin; }
    // The stem is the whole word with no BLANK_MARK in it, which is the case
    // stemWithoutBlankKeepsHintInline checks: the hint is printed inline on the question line
    // instead of in its own tab-stop paragraph.
    QString stemText(const WorksheetQuestion &q) const override { return q.word; }
    QString plainText(const WorksheetQuestion &q, int) const override { return q.word; }
    QString answerText(const WorksheetQuestion &q, int) const override { return q.answer; }
};

// The first target is at index 0, so the blank opens the stem. The second target is last. The
// third question has empty pinyin, so questionSheetReadsBack expects no hint paragraph before
// question 3.
QList<WorksheetQuestion> threeQuestions()
{
    return {question(QStringLiteral("春天"), u'春', QStringLiteral("chūn")),
            question(QStringLiteral("蓝天"), u'天', QStringLiteral("tiān")),
            question(QStringLiteral("一个"), u'个', QString())};
}

// Owns a QTemporaryDir, so written files are deleted when the object is destroyed; returned paths
// are usable only while it lives.
class DocxFiles {
public:
    QString write(const QByteArray &bytes, const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // Returns an empty path if the file cannot be opened or is written short;
        // questionSheetReadsBack checks for that empty path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private:
    QTemporaryDir m_dir;
};

// If the helper script fails, runPythonHelper returns empty bytes, fromJson gives a null document
// and object() is empty. That is why callers check report.isEmpty().
QJsonObject inspect(const QString &path)
{
    return QJsonDocument::fromJson(
               test::runPythonHelper(QStringLiteral("inspect_docx.py"), {path}))
        .object();
}

QStringList paragraphTexts(const QJsonObject &report)
{
    // A report without a "paragraphs" key yields an empty array and so an empty list.
    QStringList texts;
    for (const QJsonValue &p : report.value("paragraphs").toArray())
        texts.append(p.toObject().value("text").toString());
    return texts;
}

QByteArray unzipPart(const QString &path, const QString &part)
{
    QProcess unzip;
    // unzip -p writes the member's bytes to standard output. The wait result is not checked, so a
    // failure shows up as empty output that then fails the comparison.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, part});
    unzip.waitForFinished(30000);
    return unzip.readAllStandardOutput();
}

} // namespace

class DocxWriterTest : public QObject {
    Q_OBJECT

private slots:
    void crcMatchesStandardCheckValue()
    {
        // 0xCBF43926 is the standard CRC-32 check value for "123456789"; empty input must give 0.
        QCOMPARE(crc32(QByteArray("123456789")), 0xCBF43926u);
        QCOMPARE(crc32(QByteArray()), 0u);
    }

    void xmlEscapeHandlesSpecialsAndControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // Rows pin down what xmlEscape does. The five specials become entities, including the
        // apostrophe. CR and LF are removed rather than turned into spaces. Tab survives while the
        // other C0 controls are dropped, and U+FFFE and U+FFFF are dropped as well.
        QTest::newRow("specials") << R"(a&b<c>d"e'f)" << "a&amp;b&lt;c&gt;d&quot;e&apos;f";
        QTest::newRow("line breaks vanish") << "一\r\n二\n三" << "一二三";
        QTest::newRow("tab stays, others dropped") << QString("a\tb") + QChar(1) + QChar(0x1F) + "c"
                                                   << "a\tbc";
        QTest::newRow("plain") << "语文 练习" << "语文 练习";
        QTest::newRow("non-characters dropped") << QString("春") + QChar(0xFFFE) + QChar(0xFFFF) + "天"
                                                << "春天";
    }

    void xmlEscapeHandlesSpecialsAndControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(xmlEscape(text), escaped);
    }

    void questionSheetReadsBack()
    {
        // A label with XML specials and a line break: escaped, never breaking
        // the package.
        WorksheetDocument document =
            sampleDocument(threeQuestions(), QStringLiteral("一年级 & <上册>\n\"甲\"'乙'"));
        DocxFiles files;
        const QString path =
            files.write(DocxWriter::build(document, FillBlankType(), false), "q.docx");
        QVERIFY(!path.isEmpty());

        QProcess unzip;
        // -tq makes unzip test every entry quietly; a zero exit code means Info-ZIP accepted the
        // container.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);

        const QJsonObject report = inspect(path);
        QVERIFY2(!report.isEmpty(), "python-docx could not read the file");
        // The helper's testzip field must be null, meaning it named no damaged entry.
        QVERIFY(report.value("testzip").isNull());
        QCOMPARE(report.value("bad_xml").toArray().size(), 0);

        const QJsonArray entries = report.value("entries").toArray();
        QStringList names;
        for (const QJsonValue &v : entries) {
            const QJsonObject e = v.toObject();
            names.append(e.value("name").toString());
            // Method 0 is stored (no compression), so compressed and stored sizes match. 0x0800 is
            // general-purpose bit 11, which marks names as UTF-8. Every entry must share the first
            // entry's timestamp.
            QCOMPARE(e.value("method").toInt(), 0);
            QCOMPARE(e.value("flags").toInt(), 0x0800);
            QCOMPARE(e.value("compressed").toInt(), e.value("size").toInt());
            QCOMPARE(e.value("date_time"), entries.first().toObject().value("date_time"));
        }
        // The part order is fixed, with [Content_Types].xml first and core properties last.
        QCOMPARE(names, (QStringList{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                     "word/styles.xml", "word/_rels/document.xml.rels",
                                     "docProps/core.xml"}));

        const QString blank = BLANK_MARK;
        // Hint paragraphs start with a tab to reach their centred stop and precede their question.
        // The label's line break is gone while its specials read back as plain text.
        QCOMPARE(paragraphTexts(report),
                 (QStringList{"语文练习卷", "范围：一年级 & <上册>\"甲\"'乙'", "字类：会写字、会认字",
                              "题型：填字", "姓名：____________\u3000\u3000日期：________________",
                              "\tchūn", "1. " + blank + "天", "\ttiān", "2. 蓝" + blank,
                              "3. 一" + blank}));

        const QJsonArray paragraphs = report.value("paragraphs").toArray();
        const QJsonObject title = paragraphs.at(0).toObject();
        QVERIFY(title.value("centered").toBool());
        QVERIFY(title.value("bold").toBool());
        QCOMPARE(title.value("sizes").toArray().at(0).toDouble(), 18.0);
        QVERIFY(!paragraphs.at(1).toObject().value("bold").toBool());
        // The hint's centred tab stop sits over the middle of the blank.
        QCOMPARE(paragraphs.at(5).toObject().value("tabs").toArray().at(0).toInt(), 800);
        QCOMPARE(paragraphs.at(7).toObject().value("tabs").toArray().at(0).toInt(), 1120);
        // 16 pt is w:sz 32 in half-points; the title's 18 pt is w:sz 36.
        QCOMPARE(paragraphs.at(6).toObject().value("sizes").toArray().at(0).toDouble(), 16.0);

        const QJsonObject page = report.value("page").toObject();
        // 11906 × 16838 twips is an A4 page; 1134-twip margins are about 2 cm on each side.
        QCOMPARE(page.value("width").toInt(), 11906);
        QCOMPARE(page.value("height").toInt(), 16838);
        QCOMPARE(page.value("margins").toArray(), (QJsonArray{1134, 1134, 1134, 1134}));

        QCOMPARE(report.value("core_title").toString(), QStringLiteral("语文练习卷"));
        QCOMPARE(report.value("core_creator").toString(), QStringLiteral("Brushwise"));
        // The created stamp is createdAt converted to UTC in ISO form, so it is independent of the
        // machine's time zone.
        QCOMPARE(report.value("core_created").toString(),
                 document.createdAt.toUTC().toString(Qt::ISODate));
    }

    void answerSheetReadsBack()
    {
        DocxFiles files;
        const QString path = files.write(
            DocxWriter::build(sampleDocument(threeQuestions()), FillBlankType(), true), "a.docx");
        const QJsonObject report = inspect(path);
        // The answer sheet drops the name and date line and the hints, and adds a question count.
        // Each answer is followed by its word in full-width brackets. The body title gains " · 答案"
        // while the core title below stays unchanged.
        QCOMPARE(paragraphTexts(report),
                 (QStringList{"语文练习卷 · 答案", "范围：一年级上册", "字类：会写字、会认字",
                              "题型：填字", "共 3 题", "1. 春（春天）", "2. 天（蓝天）",
                              "3. 个（一个）"}));
        QCOMPARE(report.value("core_title").toString(), QStringLiteral("语文练习卷"));
    }

    void entriesCarryWriterTime()
    {
        // The writer time has odd seconds, 31. ZIP's DOS time stores seconds in two-second units,
        // so both entries read back as 30.
        ZipStoreWriter zip(QDateTime(QDate(2025, 3, 1), QTime(0, 15, 31)));
        zip.addFile(QStringLiteral("a.txt"), QByteArray("alpha"));
        // An empty file inside a non-ASCII directory name. Python prints nothing after the
        // trailing space for its content.
        zip.addFile(QStringLiteral("目录/乙.txt"), QByteArray());
        DocxFiles files;
        const QString path = files.write(zip.finish(), "t.zip");
        QProcess python;
        python.start(QStringLiteral(BW_SYSTEM_PYTHON),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                     "print(z.testzip())\n"
                                     "for i in z.infolist(): print(i.filename, i.date_time, "
                                     "z.read(i.filename).decode())"),
                      path});
        QVERIFY(python.waitForFinished(30000));
        // The first line "None" is testzip reporting no CRC mismatch.
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()),
                 QStringLiteral("None\n"
                                "a.txt (2025, 3, 1, 0, 15, 30) alpha\n"
                                "目录/乙.txt (2025, 3, 1, 0, 15, 30) \n"));
    }

    void hintPositionFollowsNumberAndPrefix()
    {
        // Question 10 with two characters before the blank:
        // round(1.5 × 320) + 2 × 320 + 480 = 1600.
        QList<WorksheetQuestion> questions;
        // Nine filler questions make the tenth two-digit. Each filler's target is its first
        // character, so question 1 has no prefix and lands at 800.
        for (int i = 0; i < 9; ++i)
            questions.append(question(QString(QChar(char16_t(0x4E00 + i))) + QStringLiteral("子"),
                                      QChar(char16_t(0x4E00 + i)), QStringLiteral("a")));
        // 葵 is the third character, giving the two-character prefix in the formula above.
        questions.append(question(QStringLiteral("向日葵"), u'葵', QStringLiteral("kuí")));
        DocxFiles files;
        const QString path =
            files.write(DocxWriter::build(sampleDocument(questions), FillBlankType(), false), "h.docx");
        const QString xml = QString::fromUtf8(unzipPart(path, QStringLiteral("word/document.xml")));
        QList<int> positions;
        // Only centred tab stops match, so each of the ten questions must contribute exactly one
        // hint stop.
        static const QRegularExpression tab(QStringLiteral(R"re(<w:tab w:val="center" w:pos="(\d+)"/>)re"));
        for (const auto &m : tab.globalMatch(xml))
            positions.append(m.captured(1).toInt());
        QCOMPARE(positions.size(), 10);
        QCOMPARE(positions.first(), 800);
        QCOMPARE(positions.last(), 1600);
    }

    void stemWithoutBlankKeepsHintInline()
    {
        const WorksheetDocument document =
            sampleDocument({question(QStringLiteral("春天"), u'春', QStringLiteral("chūn tiān"))});
        DocxFiles files;
        const QString path = files.write(DocxWriter::build(document, InlineHintType(), false), "i.docx");
        const QJsonObject report = inspect(path);
        const QStringList texts = paragraphTexts(report);
        // Five header paragraphs plus the question line; there is no separate hint paragraph.
        QCOMPARE(texts.size(), 6);
        QCOMPARE(texts.last(), QStringLiteral("1. chūn tiān  春天"));
        const QJsonArray sizes =
            report.value("paragraphs").toArray().last().toObject().value("sizes").toArray();
        // Four runs on the question line, with only the second at 10 pt: that is the inline hint.
        QCOMPARE(sizes, (QJsonArray{16.0, 10.0, 16.0, 16.0}));
    }

    void documentPartIsExact()
    {
        WorksheetDocument document =
            sampleDocument({question(QStringLiteral("蓝天"), u'天', QStringLiteral("tiān"))},
                           QStringLiteral("A&B"));
        // With no class labels, the class line reads "字类：未选择", as expected below.
        document.classLabels.clear();
        DocxFiles files;
        const QString path = files.write(DocxWriter::build(document, FillBlankType(), false), "x.docx");

        const QString fonts =
            "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" w:eastAsia=\"宋体\"/>";
        // Every run sets Times New Roman for Latin text and 宋体 for East Asian text, with matching
        // sz and szCs. xml:space="preserve" keeps the trailing space of "1. ".
        auto run = [&](const QString &text, int size, bool bold = false) {
            const QString sz = QString::number(size);
            return "<w:r><w:rPr>" + fonts + (bold ? "<w:b/>" : "") + "<w:sz w:val=\"" + sz
                + "\"/><w:szCs w:val=\"" + sz + "\"/></w:rPr><w:t xml:space=\"preserve\">" + text
                + "</w:t></w:r>";
        };
        auto paragraph = [](const QString &runs, const QString &jc, int after) {
            return "<w:p><w:pPr>" + (jc.isEmpty() ? QString() : "<w:jc w:val=\"" + jc + "\"/>")
                + "<w:spacing w:after=\"" + QString::number(after)
                + "\" w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>" + runs + "</w:p>";
        };
        // The title and the name line are followed by 240 of space, header lines by 40 and the
        // question line by 160. The hint paragraph carries keepNext so it stays on the page of its
        // question, and its run is 10 pt (w:sz 20).
        const QString expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"
            + paragraph(run("语文练习卷", 36, true), "center", 240)
            + paragraph(run("范围：A&amp;B", 24), "", 40) + paragraph(run("字类：未选择", 24), "", 40)
            + paragraph(run("题型：填字", 24), "", 40)
            + paragraph(run("姓名：____________\u3000\u3000日期：________________", 24), "", 240)
            + "<w:p><w:pPr><w:keepNext/><w:tabs><w:tab w:val=\"center\" w:pos=\"1120\"/></w:tabs>"
              "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r>"
              "<w:rPr>" + fonts + "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr><w:tab/>"
              "<w:t xml:space=\"preserve\">tiān</w:t></w:r></w:p>"
            + paragraph(run("1. ", 32) + run("蓝", 32) + run(BLANK_MARK, 32), "", 160)
            + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
              "w:bottom=\"1134\" w:left=\"1134\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr>"
              "</w:body></w:document>";
        // An exact string match, so any change in element order, attributes or spacing values
        // fails here.
        QCOMPARE(QString::fromUtf8(unzipPart(path, "word/document.xml")), expected);

        const QString core = QString::fromUtf8(unzipPart(path, "docProps/core.xml"));
        // Core properties are checked only by substring, leaving the rest of core.xml free to
        // vary.
        QVERIFY(core.contains(QStringLiteral("<dc:title>语文练习卷</dc:title><dc:creator>Brushwise</dc:creator>")));
        QVERIFY(core.contains("<dcterms:created xsi:type=\"dcterms:W3CDTF\">"
                              + document.createdAt.toUTC().toString(Qt::ISODate)
                              + "</dcterms:created>"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DocxWriterTest)
#include "tst_docxwriter.moc"
