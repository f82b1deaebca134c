#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bw {

// Per-user data protection: authenticated encryption (libsodium secretbox)
// under a random 32-byte key kept in the user's configuration folder, outside
// the data folder, readable by its owner only. A blob made under one key can
// be opened only with that key.
class UserKeyProtector {
public:
    explicit UserKeyProtector(QString keyPath = defaultKeyPath());

    static QString defaultKeyPath();
    const QString &keyPath() const { return m_keyPath; }

    // Creates the key on first use. Empty on failure.
    QByteArray protect(const QByteArray &plain) const;
    // Never creates a key; nullopt when the key is missing or the blob does
    // not open under it.
    std::optional<QByteArray> unprotect(const QByteArray &blob) const;

private:
    std::optional<QByteArray> readKey() const;
    std::optional<QByteArray> readOrCreateKey() const;

    QString m_keyPath;
};

} // namespace bw
