/*
 * Tests for SodiumCredentialStore, run against a temporary folder that holds a data folder and,
 * apart from it, a key file. Each test builds stores through store(), so any state a test checks
 * must come from disk and not from one object. cleanup wipes and recreates the temporary root
 * after every test, so each test starts with no credentials file and no key. The tests cover
 * missing entries, round trips, the compact base64 JSON layout, the key file's size, rights and
 * place, wrong or absent keys, malformed members, removal, replacing an unreadable file, and
 * failures to write the file or the key.
 */
#include "app/SodiumCredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace bw;

namespace {

// Returns an empty array when the file can't be opened, so a missing file reads as empty instead
// of failing here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed open is recorded as a test failure through QVERIFY, which leaves only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestCredentials : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString dataDir() const { return m_dir.path() + "/data"; }
    // The key lives beside the data folder and not inside it, which
    // keyIsPrivateAndOutsideTheDataFolder relies on.
    QString keyPath() const { return m_dir.path() + "/config/brushwise/credential.key"; }
    // Each call makes a new store over the same paths; tests that call this twice check what was
    // persisted.
    SodiumCredentialStore store() const { return SodiumCredentialStore(dataDir(), UserKeyProtector(keyPath())); }

private slots:
    // Runs after every test function and every data row, so no key or credentials file carries
    // over.
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void loadWithoutFileIsNotFound()
    {
        // On a fresh folder there is neither file nor key; the result must be NotFound with an
        // empty detail.
        const Result<QString> r = store().load("password");
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::NotFound);
        QCOMPARE(r.error.message, QStringLiteral("未保存凭据"));
        QVERIFY(r.error.detail.isEmpty());
    }

    // Rows cover plain ASCII, text with a character outside the BMP, the empty string and a
    // 5000-character value.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << QStringLiteral("secret-123");
        QTest::newRow("chinese") << QStringLiteral("张三的密码🔑");
        QTest::newRow("empty") << QString("");
        QTest::newRow("long") << QString(5000, QLatin1Char('x'));
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        SodiumCredentialStore s = store();
        QVERIFY(s.save("username", value).ok);
        const Result<QString> r = s.load("username");
        QVERIFY(r.ok);
        QCOMPARE(r.value, value);
    }

    void fileHoldsOnlyProtectedBase64()
    {
        SodiumCredentialStore s = store();
        QVERIFY(s.save("password", QStringLiteral("hunter2hunter2")).ok);
        QVERIFY(s.save("username", QStringLiteral("teacher")).ok);
        const QByteArray bytes = readAll(s.filePath());
        QVERIFY(!bytes.contains("hunter2"));
        QVERIFY(!bytes.contains("teacher"));
        QVERIFY(!bytes.contains('\n')); // compact
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        // QJsonObject::keys returns keys sorted, so this check doesn't depend on the order of the
        // saves.
        QCOMPARE(o.keys(), (QStringList{"password", "username"}));
        const QByteArray blob = QByteArray::fromBase64(o.value("password").toString().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
        // The decoded blob must be longer than the plaintext it protects.
        QVERIFY(blob.size() > QByteArray("hunter2hunter2").size());

        // Two saves of one value never give the same blob (fresh nonce).
        QVERIFY(s.save("again", QStringLiteral("hunter2hunter2")).ok);
        const QJsonObject after = QJsonDocument::fromJson(readAll(s.filePath())).object();
        QVERIFY(after.value("again") != after.value("password"));
    }

    void keyIsPrivateAndOutsideTheDataFolder()
    {
        QVERIFY(store().save("username", "u").ok);
        const QFileInfo key(keyPath());
        QVERIFY(key.exists());
        // The key file must hold exactly 32 bytes.
        QCOMPARE(key.size(), 32);
        // Masking out every group and other read or write bit must leave no bits set.
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(key.permissions() & QFile::ReadOwner);
        QVERIFY(!key.absoluteFilePath().startsWith(QDir(dataDir()).absolutePath()));
    }

    void blobsUnderAnotherKeyOrWithoutKeyDoNotOpen()
    {
        QVERIFY(store().save("password", "p").ok);
        const QByteArray original = readAll(keyPath());

        // Another user's key: same file, different secret.
        QByteArray other = original;
        // XOR with 0x5a changes the first byte, giving a key of the same length that differs from
        // the saved one.
        other[0] = char(other[0] ^ 0x5a);
        writeFile(keyPath(), other);
        Result<QString> r = store().load("password");
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        QCOMPARE(r.error.message, QStringLiteral("凭据解密失败"));

        // No key at all: still a decryption failure, and no key is created by reading.
        QVERIFY(QFile::remove(keyPath()));
        r = store().load("password");
        QCOMPARE(r.error.message, QStringLiteral("凭据解密失败"));
        QVERIFY(!QFile::exists(keyPath()));
    }

    // Non-string and empty-string members, and a file that isn't JSON, read as NotFound; a string
    // that decodes but isn't a valid blob, or isn't base64 at all, is a Storage decryption
    // failure.
    void malformedMembers_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("number") << QByteArray(R"({"password":12})") << int(ErrorKind::NotFound)
                                << QStringLiteral("未保存凭据");
        QTest::newRow("empty text") << QByteArray(R"({"password":""})") << int(ErrorKind::NotFound)
                                    << QStringLiteral("未保存凭据");
        QTest::newRow("not a blob") << QByteArray(R"({"password":"aGVsbG8gd29ybGQ="})")
                                    << int(ErrorKind::Storage) << QStringLiteral("凭据解密失败");
        QTest::newRow("garbage text") << QByteArray(R"({"password":"!!!***"})")
                                      << int(ErrorKind::Storage) << QStringLiteral("凭据解密失败");
        QTest::newRow("not JSON") << QByteArray("\x00\x01zz", 4) << int(ErrorKind::NotFound)
                                  << QStringLiteral("未保存凭据");
    }
    void malformedMembers()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // Saving first creates the data folder and the key, so the overwritten file is read with a
        // real key.
        QVERIFY(store().save("other", "x").ok); // makes sure a key exists
        writeFile(dataDir() + "/credentials.dat", file);
        const Result<QString> r = store().load("password");
        QVERIFY(!r.ok);
        QCOMPARE(int(r.error.kind), kind);
        QCOMPARE(r.error.message, message);
    }

    void removeRewritesTheFile()
    {
        SodiumCredentialStore s = store();
        // Removing from a missing file still succeeds and writes an empty object.
        QVERIFY(s.remove("password").ok); // no file yet: creates "{}"
        QCOMPARE(readAll(s.filePath()), QByteArray("{}"));

        QVERIFY(s.save("username", "u").ok);
        QVERIFY(s.save("password", "p").ok);
        // Removing an absent name succeeds and leaves both saved entries in place.
        QVERIFY(s.remove("absent").ok);
        QCOMPARE(QJsonDocument::fromJson(readAll(s.filePath())).object().size(), 2);
        QVERIFY(s.remove("password").ok);
        QCOMPARE(s.load("password").error.kind, ErrorKind::NotFound);
        QCOMPARE(s.load("username").value, QStringLiteral("u"));
    }

    // A credentials file that doesn't parse is dropped on save, not merged, so only the new name
    // remains.
    void invalidFileIsReplacedOnSave()
    {
        QDir().mkpath(dataDir());
        writeFile(dataDir() + "/credentials.dat", "not json");
        QVERIFY(store().save("username", "u").ok);
        const QJsonObject o = QJsonDocument::fromJson(readAll(dataDir() + "/credentials.dat")).object();
        QCOMPARE(o.keys(), QStringList{"username"});
    }

    void unwritableFileReportsStorage()
    {
        // A folder at the file's path makes the write fail; either of the two Storage messages is
        // accepted.
        QDir().mkpath(dataDir() + "/credentials.dat"); // a folder where the file should be
        const Result<void> r = store().save("username", "u");
        QVERIFY(!r.ok);
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        QVERIFY(r.error.message == QStringLiteral("无法写入凭据文件")
                || r.error.message == QStringLiteral("凭据文件写入失败"));
    }

    void unusableKeyLocationFailsToProtect()
    {
        // With a folder where the key belongs, save fails with the encryption message before
        // anything is written, so no credentials file appears.
        QDir().mkpath(keyPath()); // a folder where the key should be
        const Result<void> r = store().save("username", "u");
        QCOMPARE(r.error.kind, ErrorKind::Storage);
        QCOMPARE(r.error.message, QStringLiteral("凭据加密失败"));
        QVERIFY(!QFile::exists(dataDir() + "/credentials.dat"));
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
