#pragma once

#include "Result.h"
#include "Textbook.h"

#include <QString>

#include <optional>

namespace bw {

// Drafts (one per user and book) and time-stamped backups of edited books,
// kept in the data folder in the book document format. User and book names
// only ever appear in file names as SHA-1 digests.
class DraftStore {
public:
    explicit DraftStore(QString dataDir);

    static QString hashedName(const QString &text);

    QString draftPath(const QString &user, const QString &bookName) const;
    bool hasDraft(const QString &user, const QString &bookName) const;
    Result<std::optional<Book>> loadDraft(const QString &user, const QString &bookName) const;
    Result<void> saveDraft(const QString &user, const Book &book) const;
    Result<void> removeDraft(const QString &user, const QString &bookName) const;
    // The full path of the written backup, or empty on any failure.
    QString writeBackup(const QString &user, const Book &book) const;

private:
    QString m_dataDir;
};

} // namespace bw
