/*
 * Tests SettingsStore against a real settings.json in a temporary directory: the defaults when no
 * file exists, which setters trim their input, and how values of the wrong JSON type read as
 * defaults yet are written back untouched. It also covers per-user current books and what load and
 * save report for a corrupt file, a folder in the file's place and a read-only directory. Each
 * test builds a store on a directory path, changes it through setters and calls save. It then
 * reads the result back with a second store on the same directory, which sees the saved values
 * without an explicit load call, or as raw JSON through readObject.
 */
#include "app/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace bw;

namespace {

// QVERIFY inside a void helper records a failed open as a test failure but only returns from this
// helper, so the calling test keeps running with no file written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns an empty object when the file cannot be opened or does not hold a JSON object, so every
// key then reads as undefined and the caller's comparisons fail instead of crashing.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        // The folder does not exist yet: constructing the store must create the whole nested path,
        // and load then returns false because no settings.json is there.
        SettingsStore store(dir.path() + "/new/folder");
        QVERIFY(QFile::exists(dir.path() + "/new/folder"));
        QVERIFY(!store.load());
        // The default address is checked both against the named constant and for its shape, an
        // https URL on port 443 ending in a slash.
        QCOMPARE(store.serverAddress(), kDefaultServerAddress);
        QVERIFY(store.serverAddress().startsWith("https://"));
        QVERIFY(store.serverAddress().endsWith(":443/"));
        QCOMPARE(store.station(), QStringLiteral("墨笺学伴"));
        QCOMPARE(store.theme(), QStringLiteral("light"));
        QVERIFY(!store.rememberMe());
        QVERIFY(store.lastUserName().isEmpty());
        QVERIFY(store.ocrModel().isEmpty() && store.wordService().isEmpty());
        QVERIFY(store.currentBook("u").isEmpty());
    }

    void settersTrimWhereTheyShould()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        store.setServerAddress(QStringLiteral("  http://127.0.0.1:8080/ "));
        store.setStation(QStringLiteral(" 教室一 "));
        store.setTheme(QStringLiteral(" dark "));
        store.setLastUserName(QStringLiteral(" 张三 "));
        store.setOcrService(QStringLiteral(" s "));
        store.setOcrModel(QStringLiteral(" m "));
        store.setWordService(QStringLiteral(" ws "));
        store.setWordModel(QStringLiteral(" wm "));
        store.setRememberMe(true);
        QVERIFY(store.save());

        // A second store on the same directory shows what reached the file. Address, station and
        // the four service and model names come back trimmed, while theme and last user name keep
        // their padding exactly as given.
        SettingsStore reread(dir.path());
        QCOMPARE(reread.serverAddress(), QStringLiteral("http://127.0.0.1:8080/"));
        QCOMPARE(reread.station(), QStringLiteral("教室一"));
        // The untrimmed theme matters at start-up: themeFromSetting treats a padded " dark" as the
        // light theme.
        QCOMPARE(reread.theme(), QStringLiteral(" dark "));
        QCOMPARE(reread.lastUserName(), QStringLiteral(" 张三 "));
        QCOMPARE(reread.ocrService(), QStringLiteral("s"));
        QCOMPARE(reread.ocrModel(), QStringLiteral("m"));
        QCOMPARE(reread.wordService(), QStringLiteral("ws"));
        QCOMPARE(reread.wordModel(), QStringLiteral("wm"));
        QVERIFY(reread.rememberMe());
    }

    void storedValuesAndWrongTypes()
    {
        QTemporaryDir dir;
        // Every known key holds an odd value: an empty address string, a number for station, a
        // string for rememberMe, null for theme and a plain string where a per-user object
        // belongs, plus a key the store does not know.
        writeFile(dir.path() + "/settings.json",
                  R"({"serverAddress":"","station":7,"rememberMe":"yes","theme":null,"currentBook":"x","extra":{"keep":[1,2]}})");
        SettingsStore store(dir.path());
        QCOMPARE(store.serverAddress(), QString("")); // stored empty string is not replaced
        // Values of the wrong type read as their defaults, and the string under currentBook gives
        // no book for any user.
        QCOMPARE(store.station(), QStringLiteral("墨笺学伴"));
        QVERIFY(!store.rememberMe());
        QCOMPARE(store.theme(), QStringLiteral("light"));
        QVERIFY(store.currentBook("x").isEmpty());

        // Saving writes version 1 and turns currentBook into an object. The number under station
        // and the unknown extra object come back unchanged, so values the store rejected on
        // reading are carried through the save rather than dropped.
        QVERIFY(store.save());
        const QJsonObject saved = readObject(store.filePath());
        QCOMPARE(saved.value("version").toInt(), 1);
        QVERIFY(saved.value("currentBook").isObject());
        QCOMPARE(saved.value("station").toInt(), 7);                  // written back unchanged
        QCOMPARE(saved.value("extra").toObject().value("keep").toArray().size(), 2);
    }

    void currentBooksPerUser()
    {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        // Current books are keyed by user name, non-ASCII names included; two users give two
        // entries in the saved currentBook object.
        store.setCurrentBook(QStringLiteral("张三"), QStringLiteral("一年级上册"));
        store.setCurrentBook(QStringLiteral("li"), QStringLiteral("二年级"));
        QCOMPARE(store.currentBook(QStringLiteral("张三")), QStringLiteral("一年级上册"));
        QVERIFY(store.save());
        const QJsonObject books = readObject(store.filePath()).value("currentBook").toObject();
        QCOMPARE(books.size(), 2);
        QCOMPARE(books.value("li").toString(), QStringLiteral("二年级"));
        // A temporary store built on the same directory reads the saved choice straight back from
        // disk.
        QCOMPARE(SettingsStore(dir.path()).currentBook(QStringLiteral("张三")), QStringLiteral("一年级上册"));
    }

    void corruptFileReadsAsDefaultsAndIsReplaced()
    {
        QTemporaryDir dir;
        // The file's content is not a JSON object, so nothing usable can be read from it.
        writeFile(dir.path() + "/settings.json", "\x00\xff not json [");
        SettingsStore store(dir.path());
        QVERIFY(store.load()); // opened, even though unusable
        QCOMPARE(store.theme(), QStringLiteral("light"));
        // Saving over the unusable file replaces it with a proper object holding the new theme.
        store.setTheme(QStringLiteral("dark"));
        QVERIFY(store.save());
        QCOMPARE(readObject(store.filePath()).value("theme").toString(), QStringLiteral("dark"));
    }

    void saveOverAFolderFails()
    {
        QTemporaryDir dir;
        // A directory named settings.json stands where the file belongs; save must report failure
        // and leave that directory in place.
        QVERIFY(QDir(dir.path()).mkdir("settings.json"));
        SettingsStore store(dir.path());
        store.setTheme(QStringLiteral("dark"));
        QVERIFY(!store.save());
        QVERIFY(QFileInfo(store.filePath()).isDir());
    }

    void failedSaveKeepsThePreviousFile()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root; saveOverAFolderFails covers the failure");
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        store.setTheme(QStringLiteral("dark"));
        QVERIFY(store.save());
        // Without write permission on the directory no file can be created or renamed in it; the
        // test expects the second save to fail and the file from the first save to still hold
        // dark.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        store.setTheme(QStringLiteral("light"));
        QVERIFY(!store.save());
        // Write permission is restored before the check so QTemporaryDir can delete the directory
        // when the test ends.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readObject(store.filePath()).value("theme").toString(), QStringLiteral("dark"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
