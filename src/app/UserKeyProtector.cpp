/*
 * Encrypts small secrets with libsodium's secretbox under a random key kept in a per-user file.
 * protect reads the key or creates it on first use, while unprotect only reads it, so opening
 * never creates a key that could not match older blobs. A blob is one version byte, the nonce,
 * then the MAC and the ciphertext. The in-memory key copy of each call is wiped when that call
 * returns.
 */
#include "UserKeyProtector.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

namespace bw {

namespace {

constexpr char kBlobVersion = 0x01;
constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;
constexpr qsizetype kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype kMacSize = crypto_secretbox_MACBYTES;

bool sodiumReady()
{
    // sodium_init runs once per process through the function-local static; a failure is remembered
    // and makes both protect and unprotect fail.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes the key bytes when it goes out of scope.
struct KeyWiper {
    QByteArray &key;
    ~KeyWiper() { sodium_memzero(key.data(), static_cast<size_t>(key.size())); }
};

} // namespace

UserKeyProtector::UserKeyProtector(QString keyPath)
    : m_keyPath(std::move(keyPath))
{
}

QString UserKeyProtector::defaultKeyPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/brushwise/credential.key");
}

std::optional<QByteArray> UserKeyProtector::readKey() const
{
    QFile file(m_keyPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte more than the key size catches longer files: only a file of exactly
    // kKeySize bytes is accepted.
    QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> UserKeyProtector::readOrCreateKey() const
{
    if (auto key = readKey())
        return key;
    // A directory or other non-file at the key path is never replaced.
    if (QFileInfo::exists(m_keyPath) && !QFileInfo(m_keyPath).isFile())
        return std::nullopt;
    // Missing (or unusable, so nothing made under it can be opened anyway): a fresh key.
    const QString folder = QFileInfo(m_keyPath).absolutePath();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // The result is not checked; the key is written even where owner-only folder permissions
    // cannot be set.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    QByteArray key(kKeySize, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    const auto saved = saveFileAtomically(m_keyPath, key,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (saved != SaveOutcome::Saved) {
        // A key that could not be saved is wiped and dropped, since blobs made with it could never
        // be opened later.
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return std::nullopt;
    }
    return key;
}

QByteArray UserKeyProtector::protect(const QByteArray &plain) const
{
    if (!sodiumReady())
        return {};
    std::optional<QByteArray> key = readOrCreateKey();
    if (!key)
        return {};
    KeyWiper wiper{*key};

    // With secretbox's 24-byte nonce and 16-byte MAC, a 5-byte secret gives 1 + 24 + 16 + 5 = 46
    // bytes.
    QByteArray blob(1 + kNonceSize + kMacSize + plain.size(), Qt::Uninitialized);
    blob[0] = kBlobVersion;
    auto *nonce = reinterpret_cast<unsigned char *>(blob.data() + 1);
    randombytes_buf(nonce, kNonceSize);
    auto *box = nonce + kNonceSize;
    crypto_secretbox_easy(box, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key->constData()));
    return blob;
}

std::optional<QByteArray> UserKeyProtector::unprotect(const QByteArray &blob) const
{
    // Blobs shorter than the header plus MAC, or with another version byte, are rejected before
    // the key is read.
    if (!sodiumReady() || blob.size() < 1 + kNonceSize + kMacSize || blob[0] != kBlobVersion)
        return std::nullopt;
    std::optional<QByteArray> key = readKey();
    if (!key)
        return std::nullopt;
    KeyWiper wiper{*key};

    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData() + 1);
    const auto *box = nonce + kNonceSize;
    const qsizetype boxSize = blob.size() - 1 - kNonceSize;
    QByteArray plain(boxSize - kMacSize, Qt::Uninitialized);
    // A wrong key or an altered blob fails authentication, and nothing is returned instead of
    // garbage text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), box,
                                   static_cast<unsigned long long>(boxSize), nonce,
                                   reinterpret_cast<const unsigned char *>(key->constData()))
        != 0)
        return std::nullopt;
    return plain;
}

} // namespace bw
