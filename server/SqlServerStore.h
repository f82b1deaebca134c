#pragma once

#include "server/ServerStore.h"

#include <QSqlDatabase>


namespace bw::server {

// The store on a Qt SQL connection. The statements are plain SQL that SQLite
// and PostgreSQL both accept; only opening the connection and taking the
// write lock differ by driver.
class SqlServerStore final : public IServerStore {
public:
    ~SqlServerStore() override;

    // Opens (and on first use creates) the SQLite database in the data folder:
    // WAL journal, full synchronisation, a busy timeout for concurrent writers.
    static Result<std::unique_ptr<SqlServerStore>> openSqlite(const QString &dataDir);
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

    Result<BookListVersion> currentBooks(const QString &userName) override;
    Result<qint64> replaceBooks(const QString &userName, const QByteArray &books,
                                qint64 nowMs, int keepVersions) override;
    Result<QList<BookListVersion>> history(const QString &userName) override;
    Result<BookListVersion> historyVersion(const QString &userName, qint64 version) override;

    Result<void> beginBatch() override;
    Result<void> endBatch() override;
    Result<void> beginWrite() override;
    Result<void> commitWrite() override;
    void rollbackWrite() override;

private:
    explicit SqlServerStore(const QString &connectionName);
    Result<void> createSchema();
    Result<void> run(const QString &sql);
    QString savepointName() const;
    bool isSqlite() const;

    QString m_connectionName;
    QSqlDatabase m_db;
    int m_writeDepth = 0;
};

} // namespace bw::server
