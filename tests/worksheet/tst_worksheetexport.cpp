// Export of the four worksheet files: names, text layout, overwriting, and
// the all-or-nothing rule when a file cannot be written.

#include "WorksheetTestSupport.h"

#include "worksheet/FillBlankType.h"
#include "worksheet/QuestionTypeRegistry.h"
#include "worksheet/WorksheetExport.h"
#include "worksheet/WorksheetText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace bw;
using bw::test::question;
using bw::test::sampleDocument;

namespace {

// The second question has no pinyin, so the sheets cover both the two-line and the one-line
// question layout.
QList<WorksheetQuestion> twoQuestions()
{
    return {question(QStringLiteral("春天"), u'春', QStringLiteral("chūn")),
            question(QStringLiteral("一个"), u'个', QString())};
}

// Hidden and system entries are listed too, so a leftover temporary file from a failed or partial
// export would show up. Only files are listed, not folders.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// An export makes four files: the worksheet and answer base names, each as .docx and .txt. The
// list is sorted to match filesIn's name order.
QStringList expectedNames(const WorksheetDocument &document)
{
    const QString q = fileBaseName(document, false);
    const QString a = fileBaseName(document, true);
    QStringList names{q + ".docx", q + ".txt", a + ".docx", a + ".txt"};
    names.sort();
    return names;
}

// An unreadable file gives an empty array, so the following check fails instead of the test
// stopping.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drops root's right to write anywhere for as long as it lives, so that a
// read-only folder is read-only for the test too.
class UnprivilegedScope {
public:
    // The switch happens only when the effective user id is 0, and m_dropped records whether
    // seteuid succeeded, so the destructor restores only what it changed.
    UnprivilegedScope()
    {
        if (geteuid() == 0)
            m_dropped = seteuid(65534) == 0;
    }
    ~UnprivilegedScope()
    {
        // If the old user id cannot be restored, later tests would run under the wrong identity,
        // so the run is aborted.
        if (m_dropped && seteuid(0) != 0)
            qFatal("could not regain the test's user id");
    }

private:
    bool m_dropped = false;
};

} // namespace

class WorksheetExportTest : public QObject {
    Q_OBJECT

private slots:
    // One registry with only fill-blank registered is shared by every test, so "pick" counts as
    // unknown here.
    void initTestCase() { m_types.registerType(std::make_unique<FillBlankType>()); }

    void sanitizeFileTitle_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        // Spaces become hyphens but the middle dot is kept.
        QTest::newRow("separator dot stays") << "一年级上册 · 第一单元" << "一年级上册-·-第一单元";
        // A label made of nothing but spaces and slashes falls back to 练习, as an empty label does.
        QTest::newRow("only spaces and slashes") << "  / \\ //  " << "练习";
        QTest::newRow("empty") << "" << "练习";
        QTest::newRow("each reserved character") << "a:b*c?d\"e<f>g|h" << "a-b-c-d-e-f-g-h";
        // Slashes become hyphens, so the title can never reach outside the export folder, although
        // the dots stay.
        QTest::newRow("path separators") << "../../etc/passwd" << "..-..-etc-passwd";
        // Each character is replaced on its own, so "//" gives "--" and runs are not merged.
        QTest::newRow("runs stay runs") << "a//b" << "a--b";
        // CR, LF and tab are each replaced, so "\r\n" gives two hyphens.
        QTest::newRow("line breaks and tabs") << "上册\r\n第一\t单元" << "上册--第一-单元";
        QTest::newRow("other control characters") << QString("甲") + QChar(1) + QChar(0x7F) + "乙"
                                                  << "甲--乙";
        // Titles are cut to 60 UTF-16 units.
        QTest::newRow("cut to 60") << QString(70, QChar(u'字')) << QString(60, QChar(u'字'));
        // 59 characters plus a surrogate pair make 61 units. Cutting at 60 would split the pair,
        // so the whole pair is dropped and 59 units remain.
        QTest::newRow("cut never halves a pair")
            << QString(59, QChar(u'字')) + QString::fromUcs4(U"𠀀") << QString(59, QChar(u'字'));
    }

    void sanitizeFileTitle()
    {
        QFETCH(QString, label);
        QFETCH(QString, title);
        QCOMPARE(bw::sanitizeFileTitle(label), title);
    }

    // The base name is the kind (练习卷 or 答案), the cleaned label, then the creation time as
    // yyyyMMdd-hhmm, here from the sample document.
    void fileBaseNameCarriesKindLabelAndMinute()
    {
        const WorksheetDocument document =
            sampleDocument(twoQuestions(), QStringLiteral("一年级上册 · 第一单元"));
        QCOMPARE(fileBaseName(document, false), QStringLiteral("练习卷-一年级上册-·-第一单元-20250301-0815"));
        QCOMPARE(fileBaseName(document, true), QStringLiteral("答案-一年级上册-·-第一单元-20250301-0815"));
    }

    // Any line break in the scope label is removed in the header. The worksheet has a name and
    // date line before the questions. The answer sheet shows the question count instead, and "字类"
    // reads 未选择 when no class labels are set. Every line ends in CRLF.
    void textSheets()
    {
        WorksheetDocument document = sampleDocument(twoQuestions(), QStringLiteral("上册\n第一单元"));
        const FillBlankType type;
        const QString blank = BLANK_MARK;
        QCOMPARE(worksheetText(document, type, false),
                 QStringLiteral("语文练习卷\r\n范围：上册第一单元\r\n字类：会写字、会认字\r\n题型：填字\r\n"
                                "姓名：____________\u3000\u3000日期：________________\r\n\r\n"
                                "    chūn\r\n1. ")
                     + blank + QStringLiteral("天\r\n2. 一") + blank + QStringLiteral("\r\n"));
        document.classLabels.clear();
        QCOMPARE(worksheetText(document, type, true),
                 QStringLiteral("语文练习卷 · 答案\r\n范围：上册第一单元\r\n字类：未选择\r\n题型：填字\r\n"
                                "共 2 题\r\n\r\n1. 春（春天）\r\n2. 个（一个）\r\n"));
    }

    // The nested target folder does not exist yet, so the export must create it, intermediate
    // folders included.
    void exportWritesFourFilesAndOverwrites()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("新建/练习卷")); // created on demand
        WorksheetDocument document = sampleDocument(twoQuestions(), QStringLiteral("一年级 / 上册"));

        const Result<void> first = exportWorksheetFiles(document, m_types, folder);
        QVERIFY2(first.ok, qPrintable(first.error.message));
        QCOMPARE(filesIn(folder), expectedNames(document));

        for (const bool answers : {false, true}) {
            const QByteArray text =
                readFile(QDir(folder).filePath(fileBaseName(document, answers) + ".txt"));
            // Each text file starts with the UTF-8 byte order mark, and the rest equals
            // worksheetText. Every LF is part of a CRLF, and the file ends with one.
            QVERIFY(text.startsWith("\xEF\xBB\xBF"));
            QCOMPARE(QString::fromUtf8(text.mid(3)), worksheetText(document, FillBlankType(), answers));
            QCOMPARE(text.count("\n"), text.count("\r\n"));
            QVERIFY(text.endsWith("\r\n"));
            const QByteArray docx =
                readFile(QDir(folder).filePath(fileBaseName(document, answers) + ".docx"));
            // A .docx is a ZIP archive, so it must start with the ZIP local file header signature.
            QVERIFY(docx.startsWith("PK\x03\x04"));
        }

        // Same document again, now with another question: the same four
        // names, replaced.
        document.questions.append(question(QStringLiteral("大人"), u'人', QStringLiteral("rén")));
        // The base names do not depend on the questions, so the second export reuses the four
        // names; the third answer line shows that the content was replaced.
        const Result<void> second = exportWorksheetFiles(document, m_types, folder);
        QVERIFY(second.ok);
        QCOMPARE(filesIn(folder), expectedNames(document));
        QVERIFY(readFile(QDir(folder).filePath(fileBaseName(document, true) + ".txt"))
                    .contains("3. 人（大人）"));
    }

    // An empty document and an unregistered type are refused as InvalidInput. A folder path that
    // runs through a regular file is a Storage error that names the path, and nothing is created
    // beside the blocking file.
    void refusesWhatCannotBeExported()
    {
        QTemporaryDir dir;
        WorksheetDocument empty = sampleDocument({});
        Result<void> r = exportWorksheetFiles(empty, m_types, dir.path());
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::InvalidInput);
        QCOMPARE(r.error.message, QStringLiteral("请先生成练习卷。"));

        WorksheetDocument unknown = sampleDocument(twoQuestions());
        unknown.typeId = QStringLiteral("pick");
        r = exportWorksheetFiles(unknown, m_types, dir.path());
        QCOMPARE(r.error.kind, ErrorKind::InvalidInput);
        QCOMPARE(r.error.message, QStringLiteral("题型未注册，无法导出。"));

        // A file where the folder should be.
        const QString blocked = dir.filePath(QStringLiteral("file"));
        // An empty regular file is created where a folder would be needed.
        QFile(blocked).open(QIODevice::WriteOnly);
        r = exportWorksheetFiles(sampleDocument(twoQuestions()), m_types, blocked + "/sub");
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        QCOMPARE(r.error.message, QStringLiteral("无法创建导出目录：%1").arg(blocked + "/sub"));
        // Only the blocking file remains, so the failed folder creation left no partial folders.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("file")});
    }

    // The parent keeps owner write permission so the temporary folder can still be cleaned up;
    // only the export folder is made read-only.
    void readOnlyFolderLeavesNothing()
    {
        QTemporaryDir dir;
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(dir.path(), readable | QFile::WriteOwner));
        const QString folder = dir.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, readable));
        const WorksheetDocument document = sampleDocument(twoQuestions());

        Result<void> r;
        bool folderWritable = false;
        {
            UnprivilegedScope unprivileged;
            // AT_EACCESS checks with the effective user id, that is, after any drop. If the folder
            // is still writable, the test is skipped.
            folderWritable =
                faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS) == 0;
            // The export runs inside the scope so that it, too, runs without root's rights.
            if (!folderWritable)
                r = exportWorksheetFiles(document, m_types, folder);
        }
        if (folderWritable)
            QSKIP("this user may write into read-only folders");
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        // The expected error names the worksheet's .docx by absolute path, so the test expects
        // that file to be written first.
        QCOMPARE(r.error.message,
                 QStringLiteral("无法写入文件：%1")
                     .arg(QDir(folder).absoluteFilePath(fileBaseName(document, false) + ".docx")));
        QVERIFY(filesIn(folder).isEmpty());
        // Write permission is restored so the temporary folder can be removed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void laterFailureRemovesEarlierFiles()
    {
        // The third file's name is taken by a folder: the first two files,
        // already written, are removed again.
        QTemporaryDir dir;
        const WorksheetDocument document = sampleDocument(twoQuestions());
        // A folder takes the answer .docx name, so writing that file fails after the worksheet's
        // two files.
        const QString blocker = fileBaseName(document, true) + ".docx";
        QVERIFY(QDir(dir.path()).mkdir(blocker));

        const Result<void> r = exportWorksheetFiles(document, m_types, dir.path());
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        QCOMPARE(r.error.message,
                 QStringLiteral("无法写入文件：%1").arg(QDir(dir.path()).absoluteFilePath(blocker)));
        // filesIn lists files only, so the blocking folder is not counted; the already written
        // files must be gone.
        QVERIFY(filesIn(dir.path()).isEmpty());
        QVERIFY(QFileInfo(dir.filePath(blocker)).isDir());
    }

    void failedExportKeepsEarlierFiles()
    {
        // An earlier export of the same name is only replaced once all four new
        // files are complete.
        QTemporaryDir dir;
        const WorksheetDocument document = sampleDocument(twoQuestions());
        QVERIFY(exportWorksheetFiles(document, m_types, dir.path()).ok);
        const QStringList names = filesIn(dir.path());
        QCOMPARE(names.size(), 4);
        // Each file from the first export is overwritten with a marker, so the test can tell
        // whether it was touched.
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier export");
        }
        // The answer .txt is swapped for a folder of the same name, so the fourth write of the
        // next export fails.
        const QString last = fileBaseName(document, true) + ".txt";
        QVERIFY(QFile::remove(dir.filePath(last)));
        QVERIFY(QDir(dir.path()).mkdir(last));

        QVERIFY(!exportWorksheetFiles(document, m_types, dir.path()).ok);
        // The other three files still hold the marker, so none of the new files replaced an old
        // one while the export failed.
        for (const QString &name : names) {
            if (name != last)
                QCOMPARE(readFile(dir.filePath(name)), QByteArray("earlier export"));
        }
    }

private:
    QuestionTypeRegistry m_types;
};

QTEST_GUILESS_MAIN(WorksheetExportTest)
#include "tst_worksheetexport.moc"
