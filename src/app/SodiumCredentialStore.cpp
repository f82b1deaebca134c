/*
 * Keeps each credential as a protected blob, Base64-encoded, in one JSON object file. load decodes
 * and unprotects a member; save protects the value and rewrites the whole object; remove drops the
 * member and rewrites. Because every call rereads the file first, members written by other calls
 * are kept.
 */
#include "SodiumCredentialStore.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace bw {

SodiumCredentialStore::SodiumCredentialStore(const QString &dataDir, UserKeyProtector protector)
    : m_filePath(QDir(dataDir).filePath(QStringLiteral("credentials.dat")))
    , m_protector(std::move(protector))
{
}

QJsonObject SodiumCredentialStore::readFile() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable or non-object file gives an empty object, so a later save starts a fresh file
    // and the old members are lost.
    return QJsonDocument::fromJson(file.readAll()).object();
}

Result<void> SodiumCredentialStore::writeFile(const QJsonObject &object) const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    switch (saveFileAtomically(m_filePath, QJsonDocument(object).toJson(QJsonDocument::Compact))) {
    case SaveOutcome::OpenFailed:
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("无法写入凭据文件")});
    case SaveOutcome::CommitFailed:
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("凭据文件写入失败")});
    case SaveOutcome::Saved:
        break;
    }
    return Result<void>::success();
}

Result<QString> SodiumCredentialStore::load(const QString &key)
{
    const QString text = readFile().value(key).toString();
    // An absent member, a non-string value and an empty string all report NotFound.
    if (text.isEmpty())
        return Result<QString>::failure({ErrorKind::NotFound, QStringLiteral("未保存凭据")});
    const std::optional<QByteArray> plain =
        m_protector.unprotect(QByteArray::fromBase64(text.toLatin1()));
    if (!plain)
        return Result<QString>::failure({ErrorKind::Storage, QStringLiteral("凭据解密失败")});
    return Result<QString>::success(QString::fromUtf8(*plain));
}

Result<void> SodiumCredentialStore::save(const QString &key, const QString &value)
{
    QJsonObject object = readFile();
    const QByteArray blob = m_protector.protect(value.toUtf8());
    // protect signals failure with an empty array; nothing is written then, so any earlier value
    // stays.
    if (blob.isEmpty())
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("凭据加密失败")});
    object.insert(key, QString::fromLatin1(blob.toBase64()));
    return writeFile(object);
}

Result<void> SodiumCredentialStore::remove(const QString &key)
{
    QJsonObject object = readFile();
    // Removing a key that is not there still rewrites the file.
    object.remove(key);
    return writeFile(object);
}

} // namespace bw
