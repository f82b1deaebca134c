#pragma once

#include "server/ServerConfig.h"
#include "server/ServerStore.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

namespace bw::server {

// The store on a Qt SQL connection. The statements are plain SQL that SQLite
// and PostgreSQL both accept; only opening the connection, the binary
// column type and taking locks differ by driver. Book lists are kept packed
// (see PackedBookList), every version in one table.
class SqlServerStore final : public IServerStore {
public:
    ~SqlServerStore() override;

    // Opens the configured database (creating or upgrading its tables on
    // first use): SQLite in the data folder, or PostgreSQL.
    static Result<std::unique_ptr<SqlServerStore>> open(const DatabaseConfig &database, const QString &dataDir);
    // SQLite in the data folder: WAL journal, full synchronisation, a busy
    // timeout for writers of other processes.
    static Result<std::unique_ptr<SqlServerStore>> openSqlite(const QString &dataDir);
    static Result<std::unique_ptr<SqlServerStore>> openPostgres(const DatabaseConfig &database);
    static QString sqliteFileName();

    Result<void> createUser(const QString &name, const QString &passwordHash, qint64 nowMs) override;
    Result<UserRecord> findUser(const QString &name) override;
    Result<QStringList> userNames() override;
    Result<void> setPasswordHash(const QString &name, const QString &passwordHash) override;
    Result<void> deleteUser(const QString &name) override;

    Result<void> addSession(const QString &tokenHash, const QString &userName,
                            qint64 expiresAtMs, qint64 nowMs) override;
    Result<QString> sessionUser(const QString &tokenHash, qint64 nowMs) override;
    Result<void> deleteSessionsOf(const QString &userName) override;
    Result<void> purgeExpiredSessions(qint64 nowMs) override;

    Result<BookListStamp> currentStamp(const QString &userName) override;
    Result<StoredBookList> currentStored(const QString &userName) override;
    Result<BookListVersion> currentBooks(const QString &userName) override;
    Result<qint64> replaceBooks(const QString &userName, const PackedBookList &books,
                                qint64 nowMs, int keepVersions) override;
    Result<qint64> replaceBooksNoted(const QString &userName, const PackedBookList &books,
                                     const QList<QByteArray> &expectedTags,
                                     const BookVersionNote &note, qint64 nowMs,
                                     int keepVersions) override;
    Result<QList<BookListVersion>> history(const QString &userName) override;
    Result<QList<BookVersionSummary>> versionSummaries(const QString &userName) override;
    Result<BookListVersion> historyVersion(const QString &userName, qint64 version) override;

    Result<int> countLoginFailure(const QString &subject, qint64 nowMs, qint64 forgetMs) override;
    Result<void> lockLogins(const QString &subject, qint64 untilMs) override;
    Result<void> forgetLoginFailures(const QString &subject) override;
    Result<qint64> loginsLockedUntil(const QStringList &subjects, qint64 nowMs) override;

    Result<QByteArray> serverSecret(const QString &name) override;
    Result<void> checkAvailable() override;

    Result<void> beginBatch() override;
    Result<void> endBatch() override;
    Result<void> beginWrite() override;
    Result<void> commitWrite() override;
    void rollbackWrite() override;

private:
    class Statement;

    explicit SqlServerStore(const QString &connectionName);
    Result<void> createSchema();
    Result<void> createTables();
    Result<void> upgradeFromFirstSchema();
    Result<void> run(const QString &sql);
    QSqlQuery &prepared(const char *sql);
    QString savepointName() const;
    bool isSqlite() const;
    QString withTypes(const char *sql) const;
    Result<StoredBookList> storedVersion(const char *sql, const QVariantList &values);
    Result<void> lockAccount(const QString &userName);

    QString m_connectionName;
    QSqlDatabase m_db;
    QHash<const char *, QSqlQuery> m_queries;
    int m_writeDepth = 0;
};

} // namespace bw::server
