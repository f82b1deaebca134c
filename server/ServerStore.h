#pragma once

#include "core/Result.h"
#include "server/PackedBookList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace bw::server {

struct UserRecord {
    QString name;
    QString passwordHash;
};

// One version of an account's book list as text: the compact JSON array of
// book objects in the server form.
struct BookListVersion {
    qint64 version = 0; // 0: the account has never saved
    qint64 savedAtMs = 0;
    QByteArray books = QByteArrayLiteral("[]");
};

// The current version as stored, ready to be framed into a reply.
struct StoredBookList {
    qint64 version = 0; // 0: the account has never saved
    qint64 savedAtMs = 0;
    PackedBookList packed;
};

// What is known of how a version came to be: noted with the saves made
// through the endpoints (the command line notes nothing).
struct BookVersionNote {
    QString station;         // the saving client's "Y-Station"; empty when unknown
    QString device;          // the saving client's "Y-Device" (its machine); empty when unknown
    int bookCount = -1;      // -1: not noted
    qint64 restoredFrom = 0; // the earlier version a restore brought back; 0 otherwise
};

// One kept version as the history list shows it.
struct BookVersionSummary {
    qint64 version = 0;
    qint64 savedAtMs = 0;
    QByteArray entityTag; // quoted, as the ETag header carries it
    BookVersionNote note;
};

// What tells one stored version from another, cheaply.
struct BookListStamp {
    qint64 version = 0;
    QByteArray digest;

    bool operator==(const BookListStamp &other) const = default;
};

// The entity tag of the list a stamp stands for, as GetBooks sends it in its
// ETag header; an account that has never saved has the empty list's.
inline QByteArray entityTagOf(const BookListStamp &stamp)
{
    if (stamp.version == 0) {
        static const QByteArray emptyListTag = packBookList("[]").entityTag();
        return emptyListTag;
    }
    PackedBookList packed;
    packed.digest = stamp.digest;
    return packed.entityTag();
}

// Everything the server keeps. One instance is one database connection and is
// used by one thread only. Failures: NotFound for a missing account, version
// or session; InvalidInput for an account that exists already; Storage for
// database errors.
class IServerStore {
public:
    virtual ~IServerStore() = default;

    // Names are unique ignoring case: "Alice" cannot join "alice".
    virtual Result<void> createUser(const QString &name, const QString &passwordHash, qint64 nowMs) = 0;
    virtual Result<UserRecord> findUser(const QString &name) = 0;
    virtual Result<QStringList> userNames() = 0;
    virtual Result<void> setPasswordHash(const QString &name, const QString &passwordHash) = 0;
    // Removes the account with its sessions and every version of its books.
    virtual Result<void> deleteUser(const QString &name) = 0;

    virtual Result<void> addSession(const QString &tokenHash, const QString &userName,
                                    qint64 expiresAtMs, qint64 nowMs) = 0;
    // The account of an unexpired session.
    virtual Result<QString> sessionUser(const QString &tokenHash, qint64 nowMs) = 0;
    virtual Result<void> deleteSessionsOf(const QString &userName) = 0;
    virtual Result<void> purgeExpiredSessions(qint64 nowMs) = 0;

    virtual Result<BookListStamp> currentStamp(const QString &userName) = 0;
    virtual Result<StoredBookList> currentStored(const QString &userName) = 0;
    virtual Result<BookListVersion> currentBooks(const QString &userName) = 0;
    // Makes the list the current version in one transaction; the one it
    // replaces stays in the history, which keeps the newest keepVersions
    // entries. Saving the list that is already current changes nothing.
    // Gives the current version.
    virtual Result<qint64> replaceBooks(const QString &userName, const PackedBookList &books,
                                        qint64 nowMs, int keepVersions) = 0;
    // replaceBooks for a save that says what it started from: only while the
    // current list's entity tag is one of expectedTags (an empty list
    // accepts whatever is current; an account that has never saved has the
    // empty list's tag), else failure Conflict and nothing is stored. The
    // note is kept with the new version.
    virtual Result<qint64> replaceBooksNoted(const QString &userName, const PackedBookList &books,
                                             const QList<QByteArray> &expectedTags,
                                             const BookVersionNote &note, qint64 nowMs,
                                             int keepVersions) = 0;
    // Earlier versions, newest first.
    virtual Result<QList<BookListVersion>> history(const QString &userName) = 0;
    // Every kept version, the current one first, with its note; a version
    // saved without a note has its books counted.
    virtual Result<QList<BookVersionSummary>> versionSummaries(const QString &userName) = 0;
    virtual Result<BookListVersion> historyVersion(const QString &userName, qint64 version) = 0;

    // Wrong logins per subject (an account name or a client address), kept
    // with the data so that every server on one database counts them.
    // Counts one more failure (counting from one again after a quiet spell
    // of forgetMs) and gives the count.
    virtual Result<int> countLoginFailure(const QString &subject, qint64 nowMs, qint64 forgetMs) = 0;
    virtual Result<void> lockLogins(const QString &subject, qint64 untilMs) = 0;
    virtual Result<void> forgetLoginFailures(const QString &subject) = 0;
    // The latest end of a lock among the subjects; 0 when none is locked.
    virtual Result<qint64> loginsLockedUntil(const QStringList &subjects, qint64 nowMs) = 0;

    // A random secret of the installation under this name, made on first
    // use; every server on the same database gets the same.
    virtual Result<QByteArray> serverSecret(const QString &name) = 0;

    // Whether the database answers a trivial query now (the health check).
    virtual Result<void> checkAvailable() = 0;

    // Transactions. A write is one transaction of its own, or a savepoint
    // when it starts inside another write or a batch; a batch commits many
    // writes at once.
    virtual Result<void> beginWrite() = 0;
    virtual Result<void> commitWrite() = 0;
    virtual void rollbackWrite() = 0;
    virtual Result<void> beginBatch() = 0;
    virtual Result<void> endBatch() = 0;
};

} // namespace bw::server
