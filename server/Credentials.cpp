/*
 * Wraps libsodium and Qt hashing for account credentials. A password arrives as the client's MD5
 * hex digest, which is stretched with crypto_pwhash_str for storage and checked with
 * crypto_pwhash_str_verify. Session tokens are 32 random bytes in hex, and only their SHA-256 hex
 * is kept. initCrypto must succeed before any call that hashes or draws random bytes.
 */
#include "server/Credentials.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <sodium.h>

namespace bw::server {

namespace {

// The cost parameters are written into each stored hash string, so verification reads them from
// there, and changing these affects only new hashes.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

} // namespace

bool initCrypto()
{
    // sodium_init gives 0 on first success, 1 when already initialised and -1 on failure, so
    // repeated calls still count as success.
    return sodium_init() >= 0;
}

QString passwordDigest(const QString &plainPassword)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(plainPassword.toUtf8(), QCryptographicHash::Md5).toHex());
}

Result<QString> hashPasswordDigest(const QString &digest)
{
    const QByteArray secret = digest.toUtf8();
    // crypto_pwhash_STRBYTES includes the terminating NUL, which fromLatin1 stops at.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          kOpsLimit, kMemLimit) != 0) {
        return Result<QString>::failure(
            AppError(ErrorKind::Storage, QStringLiteral("无法计算密码散列（内存不足）")));
    }
    return Result<QString>::success(QString::fromLatin1(out));
}

bool verifyPasswordDigest(const QString &storedHash, const QString &digest)
{
    const QByteArray stored = storedHash.toLatin1();
    const QByteArray secret = digest.toUtf8();
    // Verification fails the same way for a wrong digest and for a malformed or empty stored hash.
    return crypto_pwhash_str_verify(stored.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size())) == 0;
}

void verifyAgainstDummy(const QString &digest)
{
    // Computed once, on first use, by hashing a random token that no real digest can match; if
    // hashing fails, no time is spent.
    static const QString dummy = [] {
        const auto hashed = hashPasswordDigest(newSessionToken());
        return hashed.ok ? hashed.value : QString();
    }();
    if (!dummy.isEmpty())
        verifyPasswordDigest(dummy, digest);
}

QString newSessionToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QString sessionTokenHash(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString userNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("用户名不能为空");
    // Checked after the emptiness test, so " bob" is refused for padding rather than as empty.
    if (name != name.trimmed())
        return QStringLiteral("用户名首尾不能有空格");
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two of
    // the 64.
    if (name.size() > kMaxUserNameLength)
        return QStringLiteral("用户名不能超过 %1 个字符").arg(kMaxUserNameLength);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return QStringLiteral("用户名不能包含控制字符");
        }
    }
    return {};
}

} // namespace bw::server
