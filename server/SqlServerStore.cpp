#include "server/SqlServerStore.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace bw::server {

namespace {

constexpr int kSchemaVersion = 1;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_info (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users ("
    " name TEXT PRIMARY KEY,"
    " password_hash TEXT NOT NULL,"
    " created_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " token_hash TEXT PRIMARY KEY,"
    " user_name TEXT NOT NULL REFERENCES users(name),"
    " expires_at BIGINT NOT NULL,"
    " created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions (user_name)",
    "CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions (expires_at)",
    "CREATE TABLE IF NOT EXISTS book_lists ("
    " user_name TEXT PRIMARY KEY REFERENCES users(name),"
    " version BIGINT NOT NULL,"
    " saved_at BIGINT NOT NULL,"
    " books TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS book_history ("
    " user_name TEXT NOT NULL REFERENCES users(name),"
    " version BIGINT NOT NULL,"
    " saved_at BIGINT NOT NULL,"
    " books TEXT NOT NULL,"
    " PRIMARY KEY (user_name, version))",
};

AppError storageError(const QString &what, const QSqlError &error)
{
    return AppError(ErrorKind::Storage, QStringLiteral("数据库操作失败"),
                    what + QStringLiteral(": ") + error.text());
}

AppError notFound(const QString &message)
{
    return AppError(ErrorKind::NotFound, message);
}

AppError noSuchUser(const QString &name)
{
    return notFound(QStringLiteral("账号不存在：%1").arg(name));
}

// Database files made by earlier versions could be readable by everyone.
void restrictToOwner(const QString &databasePath)
{
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")}) {
        const QFileInfo file(databasePath + suffix);
        if (file.exists() && (file.permissions() & others))
            QFile::setPermissions(file.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Prepares and runs one statement with positional values.
struct Statement {
    QSqlQuery query;
    bool ok = false;

    Statement(const QSqlDatabase &db, const char *sql, const QVariantList &values)
        : query(db)
    {
        query.setForwardOnly(true);
        if (!query.prepare(QString::fromLatin1(sql)))
            return;
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }

    AppError error(const char *what) const
    {
        return storageError(QString::fromLatin1(what), query.lastError());
    }
};

} // namespace

SqlServerStore::SqlServerStore(const QString &connectionName) : m_connectionName(connectionName) {}

SqlServerStore::~SqlServerStore()
{
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString SqlServerStore::sqliteFileName()
{
    return QStringLiteral("brushwise-server.db");
}

Result<std::unique_ptr<SqlServerStore>> SqlServerStore::openSqlite(const QString &dataDir)
{
    using R = Result<std::unique_ptr<SqlServerStore>>;
    static QAtomicInt counter;
    const QString name = QStringLiteral("bw-server-%1").arg(counter.fetchAndAddRelaxed(1));
    std::unique_ptr<SqlServerStore> store(new SqlServerStore(name));
    store->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!store->m_db.isValid()) {
        return R::failure(AppError(ErrorKind::Storage,
                                   QStringLiteral("缺少 SQLite 数据库驱动（Qt 的 QSQLITE 插件）")));
    }
    const QString path = QDir(dataDir).filePath(sqliteFileName());
    restrictToOwner(path);
    store->m_db.setDatabaseName(path);
    store->m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!store->m_db.open())
        return R::failure(storageError(QStringLiteral("open"), store->m_db.lastError()));
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "PRAGMA foreign_keys=ON"}) {
        Statement s(store->m_db, pragma, {});
        if (!s.ok)
            return R::failure(s.error(pragma));
    }
    if (const auto schema = store->createSchema(); !schema.ok)
        return R::failure(schema.error);
    return R::success(std::move(store));
}

Result<void> SqlServerStore::createSchema()
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    for (const char *sql : kSchema) {
        Statement s(m_db, sql, {});
        if (!s.ok) {
            rollbackWrite();
            return Result<void>::failure(s.error("schema"));
        }
    }
    Statement version(m_db, "SELECT version FROM schema_info", {});
    if (!version.ok) {
        rollbackWrite();
        return Result<void>::failure(version.error("schema version"));
    }
    if (version.query.next()) {
        const int found = version.query.value(0).toInt();
        if (found > kSchemaVersion) {
            rollbackWrite();
            return Result<void>::failure(AppError(
                ErrorKind::Storage,
                QStringLiteral("数据库由更新版本的服务器创建（结构版本 %1），请升级服务器").arg(found)));
        }
    } else {
        Statement insert(m_db, "INSERT INTO schema_info (version) VALUES (?)", {kSchemaVersion});
        if (!insert.ok) {
            rollbackWrite();
            return Result<void>::failure(insert.error("schema version"));
        }
    }
    return commitWrite();
}

Result<void> SqlServerStore::run(const QString &sql)
{
    Statement s(m_db, qPrintable(sql), {});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error(qPrintable(sql)));
}

QString SqlServerStore::savepointName() const
{
    return QStringLiteral("bw_write_%1").arg(m_writeDepth);
}

Result<void> SqlServerStore::beginWrite()
{
    if (m_writeDepth > 0) {
        // Inside a batch or another write: a savepoint of its own.
        ++m_writeDepth;
        const auto saved = run(QStringLiteral("SAVEPOINT ") + savepointName());
        if (!saved.ok)
            --m_writeDepth;
        return saved;
    }
    // SQLite: take the write lock at once, so that two writers never both
    // read first and then fail to upgrade their lock.
    const auto begun = isSqlite() ? run(QStringLiteral("BEGIN IMMEDIATE")) : run(QStringLiteral("BEGIN"));
    if (begun.ok)
        m_writeDepth = 1;
    return begun;
}

Result<void> SqlServerStore::commitWrite()
{
    if (m_writeDepth > 1) {
        const auto released = run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName());
        --m_writeDepth;
        return released;
    }
    const auto committed = run(QStringLiteral("COMMIT"));
    if (!committed.ok)
        run(QStringLiteral("ROLLBACK"));
    m_writeDepth = 0;
    return committed;
}

void SqlServerStore::rollbackWrite()
{
    if (m_writeDepth > 1) {
        run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName());
        run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName());
        --m_writeDepth;
        return;
    }
    run(QStringLiteral("ROLLBACK"));
    m_writeDepth = 0;
}

Result<void> SqlServerStore::beginBatch()
{
    return beginWrite();
}

Result<void> SqlServerStore::endBatch()
{
    return commitWrite();
}

bool SqlServerStore::isSqlite() const
{
    return m_db.driverName() == QLatin1String("QSQLITE");
}

Result<void> SqlServerStore::createUser(const QString &name, const QString &passwordHash, qint64 nowMs)
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    Statement exists(m_db, "SELECT 1 FROM users WHERE name = ?", {name});
    if (!exists.ok) {
        rollbackWrite();
        return Result<void>::failure(exists.error("find user"));
    }
    if (exists.query.next()) {
        rollbackWrite();
        return Result<void>::failure(
            AppError(ErrorKind::InvalidInput, QStringLiteral("账号已存在：%1").arg(name)));
    }
    Statement insert(m_db, "INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?)",
                     {name, passwordHash, nowMs});
    if (!insert.ok) {
        rollbackWrite();
        return Result<void>::failure(insert.error("create user"));
    }
    return commitWrite();
}

Result<UserRecord> SqlServerStore::findUser(const QString &name)
{
    Statement s(m_db, "SELECT name, password_hash FROM users WHERE name = ?", {name});
    if (!s.ok)
        return Result<UserRecord>::failure(s.error("find user"));
    if (!s.query.next())
        return Result<UserRecord>::failure(noSuchUser(name));
    return Result<UserRecord>::success({s.query.value(0).toString(), s.query.value(1).toString()});
}

Result<QStringList> SqlServerStore::userNames()
{
    Statement s(m_db, "SELECT name FROM users ORDER BY name", {});
    if (!s.ok)
        return Result<QStringList>::failure(s.error("list users"));
    QStringList names;
    while (s.query.next())
        names.append(s.query.value(0).toString());
    return Result<QStringList>::success(names);
}

Result<void> SqlServerStore::setPasswordHash(const QString &name, const QString &passwordHash)
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    Statement update(m_db, "UPDATE users SET password_hash = ? WHERE name = ?", {passwordHash, name});
    if (!update.ok) {
        rollbackWrite();
        return Result<void>::failure(update.error("set password"));
    }
    if (update.query.numRowsAffected() < 1) {
        rollbackWrite();
        return Result<void>::failure(noSuchUser(name));
    }
    // A new password ends every session signed in with the old one.
    Statement sessions(m_db, "DELETE FROM sessions WHERE user_name = ?", {name});
    if (!sessions.ok) {
        rollbackWrite();
        return Result<void>::failure(sessions.error("end sessions"));
    }
    return commitWrite();
}

Result<void> SqlServerStore::deleteUser(const QString &name)
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    for (const char *sql : {"DELETE FROM sessions WHERE user_name = ?",
                            "DELETE FROM book_history WHERE user_name = ?",
                            "DELETE FROM book_lists WHERE user_name = ?"}) {
        Statement s(m_db, sql, {name});
        if (!s.ok) {
            rollbackWrite();
            return Result<void>::failure(s.error("delete user data"));
        }
    }
    Statement user(m_db, "DELETE FROM users WHERE name = ?", {name});
    if (!user.ok) {
        rollbackWrite();
        return Result<void>::failure(user.error("delete user"));
    }
    if (user.query.numRowsAffected() < 1) {
        rollbackWrite();
        return Result<void>::failure(noSuchUser(name));
    }
    return commitWrite();
}

Result<void> SqlServerStore::addSession(const QString &tokenHash, const QString &userName,
                                        qint64 expiresAtMs, qint64 nowMs)
{
    Statement s(m_db,
                "INSERT INTO sessions (token_hash, user_name, expires_at, created_at) VALUES (?, ?, ?, ?)",
                {tokenHash, userName, expiresAtMs, nowMs});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("add session"));
}

Result<QString> SqlServerStore::sessionUser(const QString &tokenHash, qint64 nowMs)
{
    Statement s(m_db, "SELECT user_name FROM sessions WHERE token_hash = ? AND expires_at > ?",
                {tokenHash, nowMs});
    if (!s.ok)
        return Result<QString>::failure(s.error("find session"));
    if (!s.query.next())
        return Result<QString>::failure(notFound(QStringLiteral("登录信息已过期")));
    return Result<QString>::success(s.query.value(0).toString());
}

Result<void> SqlServerStore::deleteSessionsOf(const QString &userName)
{
    Statement s(m_db, "DELETE FROM sessions WHERE user_name = ?", {userName});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("end sessions"));
}

Result<void> SqlServerStore::purgeExpiredSessions(qint64 nowMs)
{
    Statement s(m_db, "DELETE FROM sessions WHERE expires_at <= ?", {nowMs});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("purge sessions"));
}

Result<BookListVersion> SqlServerStore::currentBooks(const QString &userName)
{
    Statement s(m_db, "SELECT version, saved_at, books FROM book_lists WHERE user_name = ?", {userName});
    if (!s.ok)
        return Result<BookListVersion>::failure(s.error("read books"));
    BookListVersion current;
    if (s.query.next()) {
        current.version = s.query.value(0).toLongLong();
        current.savedAtMs = s.query.value(1).toLongLong();
        current.books = s.query.value(2).toString().toUtf8();
    }
    return Result<BookListVersion>::success(current);
}

Result<qint64> SqlServerStore::replaceBooks(const QString &userName, const QByteArray &books,
                                            qint64 nowMs, int keepVersions)
{
    using R = Result<qint64>;
    if (const auto begun = beginWrite(); !begun.ok)
        return R::failure(begun.error);
    const auto fail = [this](const Statement &s, const char *what) {
        const AppError error = s.error(what);
        rollbackWrite();
        return R::failure(error);
    };
    Statement user(m_db, "SELECT 1 FROM users WHERE name = ?", {userName});
    if (!user.ok)
        return fail(user, "find user");
    if (!user.query.next()) {
        rollbackWrite();
        return R::failure(noSuchUser(userName));
    }
    Statement current(m_db, "SELECT version, saved_at, books FROM book_lists WHERE user_name = ?",
                      {userName});
    if (!current.ok)
        return fail(current, "read books");
    const QString text = QString::fromUtf8(books);
    qint64 version = 1;
    if (current.query.next()) {
        const qint64 currentVersion = current.query.value(0).toLongLong();
        const qint64 savedAt = current.query.value(1).toLongLong();
        const QString currentBooks = current.query.value(2).toString();
        current.query.finish();
        if (currentBooks == text) {
            rollbackWrite();
            return R::success(currentVersion);
        }
        Statement keep(m_db,
                       "INSERT INTO book_history (user_name, version, saved_at, books) VALUES (?, ?, ?, ?)",
                       {userName, currentVersion, savedAt, currentBooks});
        if (!keep.ok)
            return fail(keep, "keep history");
        version = currentVersion + 1;
        Statement update(m_db, "UPDATE book_lists SET version = ?, saved_at = ?, books = ? WHERE user_name = ?",
                         {version, nowMs, text, userName});
        if (!update.ok)
            return fail(update, "save books");
        Statement prune(m_db, "DELETE FROM book_history WHERE user_name = ? AND version <= ?",
                        {userName, version - 1 - qint64(keepVersions)});
        if (!prune.ok)
            return fail(prune, "prune history");
    } else {
        current.query.finish();
        Statement insert(m_db, "INSERT INTO book_lists (user_name, version, saved_at, books) VALUES (?, ?, ?, ?)",
                         {userName, version, nowMs, text});
        if (!insert.ok)
            return fail(insert, "save books");
    }
    if (const auto committed = commitWrite(); !committed.ok)
        return R::failure(committed.error);
    return R::success(version);
}

Result<QList<BookListVersion>> SqlServerStore::history(const QString &userName)
{
    Statement s(m_db,
                "SELECT version, saved_at, books FROM book_history WHERE user_name = ? ORDER BY version DESC",
                {userName});
    if (!s.ok)
        return Result<QList<BookListVersion>>::failure(s.error("read history"));
    QList<BookListVersion> versions;
    while (s.query.next()) {
        versions.append({s.query.value(0).toLongLong(), s.query.value(1).toLongLong(),
                         s.query.value(2).toString().toUtf8()});
    }
    return Result<QList<BookListVersion>>::success(versions);
}

Result<BookListVersion> SqlServerStore::historyVersion(const QString &userName, qint64 version)
{
    Statement s(m_db, "SELECT version, saved_at, books FROM book_history WHERE user_name = ? AND version = ?",
                {userName, version});
    if (!s.ok)
        return Result<BookListVersion>::failure(s.error("read history"));
    if (!s.query.next())
        return Result<BookListVersion>::failure(notFound(QStringLiteral("历史版本 %1 不存在").arg(version)));
    return Result<BookListVersion>::success(
        {s.query.value(0).toLongLong(), s.query.value(1).toLongLong(), s.query.value(2).toString().toUtf8()});
}

} // namespace bw::server
