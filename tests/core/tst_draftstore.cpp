// Drafts and backups of edited books in the data folder: where they land,
// that they come back after a restart, and how each failure is reported.

#include "core/BookJson.h"
#include "core/DraftStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {

// Expected 40-hex-digit digests of the sample user name and of the default book name; folders and
// files under drafts and backups are named by these digests, never by the names themselves.
const QString kZhangSanHash = QStringLiteral("ced07fb42b05a2ed9efa330250e2bb9175f962ce");
const QString kBookHash = QStringLiteral("1f7d0bf7085d6ef17d410c099ec1e540165f4765");

// One unit holding one lesson with fixed ids, so a loaded draft can be checked field by field. The
// name parameter lets tests save under other names, including an empty one.
Book sampleBook(const QString &name = QStringLiteral("一年级上册"))
{
    Lesson lesson;
    lesson.id = QStringLiteral("l-1");
    lesson.name = QStringLiteral("春");
    lesson.content = QStringLiteral("春风吹");
    lesson.writingWords = QStringLiteral("春 风");
    Unit unit;
    unit.id = QStringLiteral("u-1");
    unit.name = QStringLiteral("第一单元");
    unit.lessons = {lesson};
    Book book;
    book.name = name;
    book.remark = QStringLiteral("草稿");
    book.units = {unit};
    return book;
}

// Creates missing parent folders first and reports success only if the file opens and every byte
// is written. Tests use it to plant files that the store must read or trip over.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// init gives each test a fresh temporary data folder, so no test sees files left by another.
class TestDraftStore : public QObject {
    Q_OBJECT

private slots:
    void init();

    void namesOnlyAppearAsDigests_data();
    void namesOnlyAppearAsDigests();
    void draftSurvivesRestartAndFollowsTheBookName();
    void draftsAreKeptPerUser();
    void saveRefusesMissingUserOrName_data();
    void saveRefusesMissingUserOrName();
    void saveReplacesTheDraftAtomically();
    void unwritableDraftFolderIsAStorageFailure();
    void removeDraft();
    void loadDraftReadsTolerantlyAndReportsGarbage_data();
    void loadDraftReadsTolerantlyAndReportsGarbage();
    void backupIsTimeStampedAndReadable();
    void backupFailureGivesEmptyPath();

private:
    // Held by pointer so init can replace it before each test; the replaced QTemporaryDir removes
    // its folder and contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDraftStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Paths are the data folder, then drafts/<user digest>/<book digest>.json. A book name holding ..
// and slashes still maps to a single digest file name inside the user's folder. An empty user
// still gets a digest folder, because draftPath itself does not refuse empty names.
void TestDraftStore::namesOnlyAppearAsDigests_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("bookName");
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("chinese names")
        << "张三" << "一年级上册" << QStringLiteral("drafts/%1/%2.json").arg(kZhangSanHash, kBookHash);
    QTest::newRow("path characters stay inside")
        << "张三" << "../../etc/passwd"
        << QStringLiteral("drafts/%1/936d7c04cd83ef945f6eac2c4d41e65deb49ce43.json").arg(kZhangSanHash);
    QTest::newRow("empty user")
        << "" << "一年级上册"
        << QStringLiteral("drafts/da39a3ee5e6b4b0d3255bfef95601890afd80709/%1.json").arg(kBookHash);
}

void TestDraftStore::namesOnlyAppearAsDigests()
{
    QFETCH(QString, user);
    QFETCH(QString, bookName);
    QFETCH(QString, relativePath);
    const DraftStore store(m_dir->path());
    QCOMPARE(store.draftPath(user, bookName), QDir(m_dir->path()).filePath(relativePath));
}

// Two store instances on one folder show that drafts live only on disk: the second finds what the
// first wrote.
void TestDraftStore::draftSurvivesRestartAndFollowsTheBookName()
{
    const Book book = sampleBook();
    {
        const DraftStore store(m_dir->path());
        QVERIFY(!store.hasDraft(QStringLiteral("张三"), book.name));
        QVERIFY(store.saveDraft(QStringLiteral("张三"), book).ok);
    }
    const DraftStore restarted(m_dir->path());
    QVERIFY(restarted.hasDraft(QStringLiteral("张三"), book.name));
    const Result<std::optional<Book>> loaded = restarted.loadDraft(QStringLiteral("张三"), book.name);
    QVERIFY(loaded.ok);
    QVERIFY(loaded.value.has_value());
    QCOMPARE(loaded.value->name, book.name);
    QCOMPARE(loaded.value->remark, book.remark);
    QCOMPARE(loaded.value->units.first().id, QStringLiteral("u-1"));
    QCOMPARE(loaded.value->units.first().lessons.first().writingWords, QStringLiteral("春 风"));

    // The file is the book document, as an export would write it.
    QFile file(restarted.draftPath(QStringLiteral("张三"), book.name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bookToLocalJson(book));

    // A renamed book is a different draft.
    QVERIFY(!restarted.hasDraft(QStringLiteral("张三"), QStringLiteral("一年级上册（新）")));
    // Asking for a draft that does not exist is not an error: the result is ok with an empty
    // optional.
    const Result<std::optional<Book>> none =
        restarted.loadDraft(QStringLiteral("张三"), QStringLiteral("一年级上册（新）"));
    QVERIFY(none.ok);
    QVERIFY(!none.value.has_value());
}

// The same book name under two users gives two separate files, and each load returns its own
// remark.
void TestDraftStore::draftsAreKeptPerUser()
{
    const DraftStore store(m_dir->path());
    Book mine = sampleBook();
    Book theirs = sampleBook();
    theirs.remark = QStringLiteral("别人的");
    QVERIFY(store.saveDraft(QStringLiteral("张三"), mine).ok);
    QVERIFY(store.saveDraft(QStringLiteral("李四"), theirs).ok);
    QCOMPARE(store.loadDraft(QStringLiteral("张三"), mine.name).value->remark, QStringLiteral("草稿"));
    QCOMPARE(store.loadDraft(QStringLiteral("李四"), mine.name).value->remark, QStringLiteral("别人的"));
}

void TestDraftStore::saveRefusesMissingUserOrName_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("bookName");
    QTest::newRow("empty user") << "" << "一年级上册";
    QTest::newRow("empty book name") << "张三" << "";
}

// Either empty value is refused before the disk is touched, as the last check shows: not even the
// drafts folder is created.
void TestDraftStore::saveRefusesMissingUserOrName()
{
    QFETCH(QString, user);
    QFETCH(QString, bookName);
    const DraftStore store(m_dir->path());
    const Result<void> result = store.saveDraft(user, sampleBook(bookName));
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, ErrorKind::InvalidInput);
    QCOMPARE(result.error.message, QStringLiteral("缺少用户或书名"));
    QVERIFY(result.error.detail.isEmpty());
    QVERIFY(!QDir(m_dir->filePath(QStringLiteral("drafts"))).exists());
}

// The second save replaces the content. Listing hidden entries as well means a dot-named leftover
// beside the draft would also fail the comparison.
void TestDraftStore::saveReplacesTheDraftAtomically()
{
    const DraftStore store(m_dir->path());
    Book book = sampleBook();
    QVERIFY(store.saveDraft(QStringLiteral("张三"), book).ok);
    book.remark = QStringLiteral("第二版");
    QVERIFY(store.saveDraft(QStringLiteral("张三"), book).ok);
    QCOMPARE(store.loadDraft(QStringLiteral("张三"), book.name).value->remark, QStringLiteral("第二版"));
    // Only the draft itself is left in its folder: no temporary files.
    const QDir folder = QFileInfo(store.draftPath(QStringLiteral("张三"), book.name)).dir();
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{kBookHash + ".json"});
}

void TestDraftStore::unwritableDraftFolderIsAStorageFailure()
{
    // A file where the user's draft folder should be.
    QVERIFY(writeFile(m_dir->filePath("drafts/" + kZhangSanHash), "not a folder"));
    // Making the user's folder fails because a file sits at that path, and saveDraft reports this
    // as Storage with its own message and no detail.
    const DraftStore store(m_dir->path());
    const Result<void> result = store.saveDraft(QStringLiteral("张三"), sampleBook());
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    QCOMPARE(result.error.message, QStringLiteral("无法写入草稿"));
    QVERIFY(result.error.detail.isEmpty());
}

void TestDraftStore::removeDraft()
{
    const DraftStore store(m_dir->path());
    // Removing a draft that does not exist succeeds, so callers may remove without checking first.
    QVERIFY(store.removeDraft(QStringLiteral("张三"), QStringLiteral("无草稿")).ok);

    const Book book = sampleBook();
    QVERIFY(store.saveDraft(QStringLiteral("张三"), book).ok);
    QVERIFY(store.removeDraft(QStringLiteral("张三"), book.name).ok);
    QVERIFY(!store.hasDraft(QStringLiteral("张三"), book.name));

    // Something that cannot be deleted as a file: a folder in its place.
    const QString path = store.draftPath(QStringLiteral("张三"), QStringLiteral("占位"));
    QVERIFY(QDir().mkpath(path + "/inside"));
    // The non-empty folder at the draft path cannot be removed as a file, so removal reports
    // Storage.
    const Result<void> result = store.removeDraft(QStringLiteral("张三"), QStringLiteral("占位"));
    QVERIFY(!result.ok);
    QCOMPARE(result.error.kind, ErrorKind::Storage);
    QCOMPARE(result.error.message, QStringLiteral("无法删除草稿"));
}

// A draft file holding garbage, an empty file included, is reported with the reader's
// not-a-JSON-object message and ok false, not as a missing draft. A document with only a units
// array and a capitalised BooksName still loads.
void TestDraftStore::loadDraftReadsTolerantlyAndReportsGarbage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("json array") << QByteArray("[]") << false << "导入文件不是有效的 JSON 对象";
    QTest::newRow("truncated") << QByteArray("{\"booksName\":") << false
                               << "导入文件不是有效的 JSON 对象";
    QTest::newRow("empty file") << QByteArray() << false << "导入文件不是有效的 JSON 对象";
    QTest::newRow("older document with units only")
        << QByteArray(R"({"BooksName":"一年级上册","units":[{"UnitName":"一"}]})") << true << "";
}

void TestDraftStore::loadDraftReadsTolerantlyAndReportsGarbage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    const DraftStore store(m_dir->path());
    // The file is planted straight at draftPath, bypassing saveDraft, so loadDraft parses exactly
    // these bytes.
    QVERIFY(writeFile(store.draftPath(QStringLiteral("张三"), QStringLiteral("一年级上册")), bytes));
    const Result<std::optional<Book>> loaded =
        store.loadDraft(QStringLiteral("张三"), QStringLiteral("一年级上册"));
    QCOMPARE(loaded.ok, ok);
    QCOMPARE(loaded.error.message, message);
    if (ok)
        QCOMPARE(loaded.value->units.first().name, QStringLiteral("一"));
}

// Backups go to backups/<user digest>/, each named by digit groups of eight, six and three, then
// the book digest. The file holds a local book document that bookFromLocalJson reads back.
void TestDraftStore::backupIsTimeStampedAndReadable()
{
    const DraftStore store(m_dir->path());
    const Book book = sampleBook();
    const QString path = store.writeBackup(QStringLiteral("张三"), book);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(),
             QFileInfo(m_dir->filePath("backups/" + kZhangSanHash)).absoluteFilePath());
    static const QRegularExpression name(QStringLiteral("^\\d{8}-\\d{6}-\\d{3}-%1\\.json$").arg(kBookHash));
    QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Result<Book> back = bookFromLocalJson(file.readAll());
    QVERIFY(back.ok);
    QCOMPARE(back.value.units.first().lessons.first().content, QStringLiteral("春风吹"));

    // Later backups of the same book are kept beside it.
    QTest::qWait(5);
    const QString second = store.writeBackup(QStringLiteral("张三"), book);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != path);
    QVERIFY(QFile::exists(path));
}

// A file blocking the user's backup folder makes writeBackup return an empty path, which is how it
// signals failure.
void TestDraftStore::backupFailureGivesEmptyPath()
{
    QVERIFY(writeFile(m_dir->filePath("backups/" + kZhangSanHash), "not a folder"));
    const DraftStore store(m_dir->path());
    QCOMPARE(store.writeBackup(QStringLiteral("张三"), sampleBook()), QString());
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDraftStore)
#include "tst_draftstore.moc"
