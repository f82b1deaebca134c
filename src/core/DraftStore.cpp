/*
 * Keeps one draft file per user and book, plus time-stamped backups, under the data folder, all in
 * the local book JSON format and written through saveFileAtomically. Paths use SHA-1 hex digests
 * of the user and book names: drafts go to drafts/<user digest>/<book digest>.json and backups to
 * backups/<user digest>/<stamp>-<book digest>.json. saveDraft and writeBackup create the user's
 * folder before writing.
 */
#include "DraftStore.h"

#include "AtomicFile.h"
#include "BookJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bw {

DraftStore::DraftStore(QString dataDir)
    : m_dataDir(std::move(dataDir))
{
}

QString DraftStore::hashedName(const QString &text)
{
    // The hex digest is 40 characters from 0-9 and a-f, so any name, whatever characters it holds,
    // gives a usable file name of fixed length.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString DraftStore::draftPath(const QString &user, const QString &bookName) const
{
    return QDir(m_dataDir).filePath(QStringLiteral("drafts/") + hashedName(user) + QLatin1Char('/')
                                    + hashedName(bookName) + QStringLiteral(".json"));
}

bool DraftStore::hasDraft(const QString &user, const QString &bookName) const
{
    return QFile::exists(draftPath(user, bookName));
}

Result<std::optional<Book>> DraftStore::loadDraft(const QString &user,
                                                  const QString &bookName) const
{
    using R = Result<std::optional<Book>>;
    QFile file(draftPath(user, bookName));
    // A file that cannot be opened counts as no draft and returns success without a value; a file
    // that opens but does not parse is reported as a failure.
    if (!file.open(QIODevice::ReadOnly))
        return R::success(std::nullopt);
    Result<Book> book = bookFromLocalJson(file.readAll());
    if (!book.ok)
        return R::failure(book.error);
    return R::success(std::move(book.value));
}

Result<void> DraftStore::saveDraft(const QString &user, const Book &book) const
{
    if (user.isEmpty() || book.name.isEmpty())
        return Result<void>::failure({ErrorKind::InvalidInput, QStringLiteral("缺少用户或书名")});
    const QString path = draftPath(user, book.name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (saveFileAtomically(path, bookToLocalJson(book))) {
    case SaveOutcome::OpenFailed:
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("无法写入草稿")});
    case SaveOutcome::CommitFailed:
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("草稿写入失败")});
    case SaveOutcome::Saved:
        break;
    }
    return Result<void>::success();
}

Result<void> DraftStore::removeDraft(const QString &user, const QString &bookName) const
{
    QFile file(draftPath(user, bookName));
    // Removing a draft that does not exist succeeds, so callers need not check hasDraft first.
    if (file.exists() && !file.remove())
        return Result<void>::failure({ErrorKind::Storage, QStringLiteral("无法删除草稿")});
    return Result<void>::success();
}

QString DraftStore::writeBackup(const QString &user, const Book &book) const
{
    const QString folder =
        QDir(m_dataDir).filePath(QStringLiteral("backups/") + hashedName(user));
    QDir().mkpath(folder);
    // The pattern gives an 8-digit date, a 6-digit time and 3 digits of milliseconds, so backup
    // names sort by time as plain text, and two saves in the same second still get different
    // names.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString path = QDir(folder).filePath(stamp + QLatin1Char('-') + hashedName(book.name)
                                               + QStringLiteral(".json"));
    // Any outcome other than Saved gives an empty path, which is the failure signal for callers.
    if (saveFileAtomically(path, bookToLocalJson(book)) != SaveOutcome::Saved)
        return {};
    return path;
}

} // namespace bw
