/*
 * Keeps the server's accounts, sessions, versioned book lists with per-version notes, login
 * failure counts and server secrets in SQLite or PostgreSQL, with one Qt SQL connection per store.
 * open picks the driver, sets up the connection and runs createSchema before handing the store
 * out, so the other methods can rely on the tables being in place. Most queries go through
 * Statement, which borrows a prepared, cached QSqlQuery from prepared() and finishes it when it
 * goes out of scope. Multi-step writes use beginWrite, commitWrite and rollbackWrite, which nest
 * through m_writeDepth. The outermost level is a real transaction and inner levels are savepoints,
 * so batches and nested saves can roll back only their own part.
 */
#include "server/SqlServerStore.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QVariant>

#include <algorithm>

namespace bw::server {

namespace {

// Version written to schema_info for new databases; createSchema refuses databases with a higher
// number and upgrades version 1.
constexpr int kSchemaVersion = 2;

// %BLOB% stands for the driver's binary column type.
const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS users ("
    " name TEXT PRIMARY KEY,"
    " name_key TEXT NOT NULL,"
    " password_hash TEXT NOT NULL,"
    " created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS users_by_key ON users (name_key)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " token_hash TEXT PRIMARY KEY,"
    " user_name TEXT NOT NULL REFERENCES users(name),"
    " expires_at BIGINT NOT NULL,"
    " created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions (user_name)",
    "CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions (expires_at)",
    "CREATE TABLE IF NOT EXISTS book_versions ("
    " user_name TEXT NOT NULL REFERENCES users(name),"
    " version BIGINT NOT NULL,"
    " saved_at BIGINT NOT NULL,"
    " size BIGINT NOT NULL,"
    " crc BIGINT NOT NULL,"
    " digest %BLOB% NOT NULL,"
    " books %BLOB% NOT NULL,"
    " PRIMARY KEY (user_name, version))",
    "CREATE TABLE IF NOT EXISTS server_secrets ("
    " name TEXT PRIMARY KEY,"
    " value %BLOB% NOT NULL)",
    "CREATE TABLE IF NOT EXISTS login_failures ("
    " subject TEXT PRIMARY KEY,"
    " failures INTEGER NOT NULL,"
    " last_failure BIGINT NOT NULL,"
    " locked_until BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS login_failures_by_time ON login_failures (last_failure)",
    // Added without a new schema version, like the login failures.
    "CREATE TABLE IF NOT EXISTS book_version_notes ("
    " user_name TEXT NOT NULL REFERENCES users(name),"
    " version BIGINT NOT NULL,"
    " station TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " book_count INTEGER NOT NULL,"
    " restored_from BIGINT NOT NULL,"
    " PRIMARY KEY (user_name, version))",
};

// Any number: the PostgreSQL advisory lock that lets one server at a time
// create or upgrade the tables.
constexpr qint64 kSchemaLock = 0x6277736368656d61;

// Selects the newest version of one account's list, with columns in the order storedVersion
// expects: version, saved_at, then the four columns packedFrom reads.
const char *const kLatestVersion =
    "SELECT version, saved_at, size, crc, digest, books FROM book_versions"
    " WHERE user_name = ? ORDER BY version DESC LIMIT 1";

// Storage errors carry a fixed user-facing message, plus a detail made of what failed and the
// driver's error text.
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

// Case-folded form stored in name_key, so names that differ only in letter case share one key.
QString nameKey(const QString &name)
{
    return name.toCaseFolded();
}

// Database files made by earlier versions could be readable by everyone.
void restrictToOwner(const QString &databasePath)
{
    // Any group or other bit triggers the change, and the file is then reset to owner read and
    // write only; files that do not exist are skipped.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // SQLite keeps side files beside the database (WAL, shared memory, rollback journal), which
    // can hold the same data and are restricted the same way.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")}) {
        const QFileInfo file(databasePath + suffix);
        if (file.exists() && (file.permissions() & others))
            QFile::setPermissions(file.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Reads four consecutive columns starting at first: size, crc, digest and the deflated bytes.
PackedBookList packedFrom(const QSqlQuery &query, int first)
{
    PackedBookList packed;
    packed.size = query.value(first).toLongLong();
    // The crc is kept in a BIGINT column so the full unsigned 32-bit range fits, e.g. 4294967295;
    // narrowing back to quint32 restores it.
    packed.crc = quint32(query.value(first + 1).toLongLong());
    packed.digest = query.value(first + 2).toByteArray();
    packed.deflated = query.value(first + 3).toByteArray();
    return packed;
}

} // namespace

// Runs one prepared statement with positional values; finishes it when it
// goes, so that no read stays open.
class SqlServerStore::Statement {
public:
    // Binds values by position 0, 1, ... onto the store's cached query for this SQL and runs it at
    // once; ok records the outcome, and error() then reports the query's last error.
    Statement(SqlServerStore &store, const char *sql, const QVariantList &values)
        : query(store.prepared(sql))
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        ok = query.exec();
    }
    // Finishing releases the result set, so the cached query can run again and no read keeps a
    // lock open.
    ~Statement() { query.finish(); }

    AppError error(const char *what) const
    {
        return storageError(QString::fromLatin1(what), query.lastError());
    }

    // Borrowed from the store's cache, so two Statements alive at once for the same SQL would
    // share one query; a Statement has to end before the same SQL runs again.
    QSqlQuery &query;
    bool ok = false;
};

SqlServerStore::SqlServerStore(const QString &connectionName) : m_connectionName(connectionName) {}

SqlServerStore::~SqlServerStore()
{
    // Cached queries and the handle are dropped before removeDatabase, because Qt expects no
    // object to still use a connection when its name is removed.
    m_queries.clear();
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString SqlServerStore::sqliteFileName()
{
    return QStringLiteral("brushwise-server.db");
}

// Chooses the back end from the configuration; dataDir is used only for SQLite.
Result<std::unique_ptr<SqlServerStore>> SqlServerStore::open(const DatabaseConfig &database, const QString &dataDir)
{
    return database.isPostgres() ? openPostgres(database) : openSqlite(dataDir);
}

Result<std::unique_ptr<SqlServerStore>> SqlServerStore::openPostgres(const DatabaseConfig &database)
{
    using R = Result<std::unique_ptr<SqlServerStore>>;
    // Each store gets its own connection name, because in Qt adding a database under a name
    // already in use replaces that connection.
    static QAtomicInt counter;
    const QString name = QStringLiteral("bw-server-pg-%1").arg(counter.fetchAndAddRelaxed(1));
    std::unique_ptr<SqlServerStore> store(new SqlServerStore(name));
    store->m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    // An invalid handle means the QPSQL driver plugin could not be loaded.
    if (!store->m_db.isValid()) {
        return R::failure(AppError(ErrorKind::Storage,
                                   QStringLiteral("缺少 PostgreSQL 数据库驱动（Qt 的 QPSQL 插件，Debian 包 libqt6sql6-psql）")));
    }
    store->m_db.setHostName(database.host);
    store->m_db.setPort(database.port);
    store->m_db.setDatabaseName(database.name);
    store->m_db.setUserName(database.user);
    // The password comes from the environment variable whose name is configured; with no name
    // configured, no password is set.
    if (!database.passwordEnv.isEmpty())
        store->m_db.setPassword(qEnvironmentVariable(qPrintable(database.passwordEnv)));
    // connect_timeout is in seconds, so an unreachable host fails to open after about 10 seconds.
    store->m_db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=brushwise-server"));
    if (!store->m_db.open()) {
        return R::failure(storageError(QStringLiteral("无法连接 PostgreSQL 数据库 %1@%2:%3/%4")
                                           .arg(database.user, database.host)
                                           .arg(database.port)
                                           .arg(database.name),
                                       store->m_db.lastError()));
    }
    // Raising the threshold keeps PostgreSQL notices, such as those that CREATE ... IF NOT EXISTS
    // gives for existing tables, out of the client.
    if (const auto quiet = store->run(QStringLiteral("SET client_min_messages TO WARNING")); !quiet.ok)
        return R::failure(quiet.error);
    if (const auto schema = store->createSchema(); !schema.ok)
        return R::failure(schema.error);
    return R::success(std::move(store));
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
    // Permissions are tightened before opening, so an existing file and its side files are
    // restricted before the connection uses them.
    restrictToOwner(path);
    store->m_db.setDatabaseName(path);
    // Waits up to 30000 ms for another connection's lock before a statement fails as busy.
    store->m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!store->m_db.open())
        return R::failure(storageError(QStringLiteral("open"), store->m_db.lastError()));
    // WAL lets readers run beside one writer, FULL syncs each commit to disk, and foreign_keys
    // makes SQLite enforce the REFERENCES clauses, a setting it keeps per connection.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "PRAGMA foreign_keys=ON"}) {
        if (const auto set = store->run(QString::fromLatin1(pragma)); !set.ok)
            return R::failure(set.error);
    }
    if (const auto schema = store->createSchema(); !schema.ok)
        return R::failure(schema.error);
    return R::success(std::move(store));
}

// Decides the driver-specific SQL: the blob type, row locking and how a transaction starts.
bool SqlServerStore::isSqlite() const
{
    return m_db.driverName() == QLatin1String("QSQLITE");
}

QString SqlServerStore::withTypes(const char *sql) const
{
    // Example: "value %BLOB% NOT NULL" becomes "value BLOB NOT NULL" on SQLite and "value BYTEA
    // NOT NULL" on PostgreSQL.
    return QString::fromLatin1(sql).replace(QLatin1String("%BLOB%"),
                                            isSqlite() ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
}

QSqlQuery &SqlServerStore::prepared(const char *sql)
{
    // Each SQL text is prepared once per store and then reused; forward-only mode lets the driver
    // hand out rows without caching them for scrolling back.
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        query.prepare(QString::fromLatin1(sql));
        it = m_queries.insert(sql, query);
    }
    return it.value();
}

Result<void> SqlServerStore::run(const QString &sql)
{
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return Result<void>::success();
    return Result<void>::failure(storageError(sql, query.lastError()));
}

Result<void> SqlServerStore::createSchema()
{
    // Schema setup is a single write transaction, so a failed creation or upgrade rolls back as a
    // whole wherever the database allows DDL inside transactions.
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return Result<void>::failure(error);
    };
    // Servers starting together on one PostgreSQL database take turns.
    if (!isSqlite()) {
        // The transaction-level advisory lock is released by the commit or rollback that ends this
        // transaction.
        if (const auto locked = run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock)); !locked.ok)
            return fail(locked.error);
    }
    // schema_info is created first, so the version can be read even in an empty database.
    if (const auto info = run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_info (version INTEGER NOT NULL)"));
        !info.ok) {
        return fail(info.error);
    }
    int found = 0;
    {
        Statement version(*this, "SELECT version FROM schema_info", {});
        if (!version.ok)
            return fail(version.error("schema version"));
        // No row means a new database, which is read as version 0.
        found = version.query.next() ? version.query.value(0).toInt() : 0;
    }
    if (found > kSchemaVersion) {
        return fail(AppError(ErrorKind::Storage,
                             QStringLiteral("数据库由更新版本的服务器创建（结构版本 %1），请升级服务器").arg(found)));
    }
    Result<void> ready = Result<void>::success();
    // Version 0 creates everything and records kSchemaVersion; version 1 runs the upgrade, which
    // sets version 2 itself; version 2 takes the last branch.
    if (found == 0) {
        ready = createTables();
        if (ready.ok)
            ready = run(QStringLiteral("INSERT INTO schema_info (version) VALUES (%1)").arg(kSchemaVersion));
    } else if (found == 1) {
        ready = upgradeFromFirstSchema();
    } else {
        // Tables added without a new schema version (the login failures
        // came that way) are created in databases that predate them.
        ready = createTables();
    }
    if (!ready.ok)
        return fail(ready.error);
    return commitWrite();
}

Result<void> SqlServerStore::createTables()
{
    // Every statement uses IF NOT EXISTS, so on a database that already has some of the tables
    // only the missing ones are added; the first failure stops the loop and is returned.
    for (const char *sql : kTables) {
        if (const auto created = run(withTypes(sql)); !created.ok)
            return created;
    }
    return Result<void>::success();
}

// The first schema kept book lists as text, the current one in a table and
// earlier ones in another, and compared account names exactly.
Result<void> SqlServerStore::upgradeFromFirstSchema()
{
    // The column gets an empty default so existing rows satisfy NOT NULL; the real keys are filled
    // in below.
    if (const auto added = run(QStringLiteral("ALTER TABLE users ADD COLUMN name_key TEXT NOT NULL DEFAULT ''"));
        !added.ok) {
        return added;
    }
    // Adds the version, notes, secret and login tables and the name_key index; the existing users
    // and sessions tables are left as they are.
    if (const auto created = createTables(); !created.ok)
        return created;
    // All names are read and the read is finished before any update, so no UPDATE runs while the
    // SELECT is still open.
    QStringList names;
    {
        Statement users(*this, "SELECT name FROM users", {});
        if (!users.ok)
            return Result<void>::failure(users.error("upgrade users"));
        while (users.query.next())
            names.append(users.query.value(0).toString());
    }
    for (const QString &name : names) {
        Statement key(*this, "UPDATE users SET name_key = ? WHERE name = ?", {nameKey(name), name});
        if (!key.ok)
            return Result<void>::failure(key.error("upgrade users"));
    }
    // Rows of both old tables are copied into book_versions, keeping their version numbers and
    // times, with the text lists packed by packBookList like new saves.
    for (const char *table : {"book_history", "book_lists"}) {
        // A plain query instead of the cache, because the table name is spliced into the SQL and
        // it runs only once.
        QSqlQuery rows(m_db);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT user_name, version, saved_at, books FROM %1").arg(QLatin1String(table))))
            return Result<void>::failure(storageError(QStringLiteral("upgrade books"), rows.lastError()));
        while (rows.next()) {
            const PackedBookList packed = packBookList(rows.value(3).toString().toUtf8());
            Statement insert(*this,
                             "INSERT INTO book_versions (user_name, version, saved_at, size, crc, digest, books)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)",
                             {rows.value(0), rows.value(1), rows.value(2), packed.size, qint64(packed.crc),
                              packed.digest, packed.deflated});
            if (!insert.ok)
                return Result<void>::failure(insert.error("upgrade books"));
        }
    }
    // The old tables are dropped and version 2 recorded only after every copy has succeeded; all
    // of it commits with createSchema's transaction.
    for (const char *sql : {"DROP TABLE book_history", "DROP TABLE book_lists",
                            "UPDATE schema_info SET version = 2"}) {
        if (const auto done = run(QString::fromLatin1(sql)); !done.ok)
            return done;
    }
    return Result<void>::success();
}

// Example: depth 2 gives "bw_write_2". beginWrite names the savepoint after raising the depth, and
// commit and rollback use the same depth before lowering it, so both ends refer to one name.
QString SqlServerStore::savepointName() const
{
    return QStringLiteral("bw_write_%1").arg(m_writeDepth);
}

Result<void> SqlServerStore::beginWrite()
{
    // Depth 0 means no transaction is open, depth 1 the outer transaction, and each higher level
    // one savepoint.
    if (m_writeDepth > 0) {
        // Inside a batch or another write: a savepoint of its own.
        ++m_writeDepth;
        const auto saved = run(QStringLiteral("SAVEPOINT ") + savepointName());
        // A failed savepoint puts the depth back, so later commits and rollbacks still match the
        // levels that are really open.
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
    // At an inner level, releasing the savepoint keeps its changes inside the outer transaction;
    // nothing is durable until depth 1 commits.
    if (m_writeDepth > 1) {
        const auto released = run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName());
        --m_writeDepth;
        return released;
    }
    const auto committed = run(QStringLiteral("COMMIT"));
    // A failed COMMIT is followed by ROLLBACK so the connection is not left inside a broken
    // transaction; the depth returns to 0 either way.
    if (!committed.ok)
        run(QStringLiteral("ROLLBACK"));
    m_writeDepth = 0;
    return committed;
}

void SqlServerStore::rollbackWrite()
{
    // At an inner level, only the changes since this savepoint are undone and the savepoint is
    // dropped; the outer transaction stays open and usable.
    if (m_writeDepth > 1) {
        run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepointName());
        run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName());
        --m_writeDepth;
        return;
    }
    // At the outer level, errors from ROLLBACK are ignored and the depth is reset anyway, so the
    // next beginWrite starts a fresh transaction.
    run(QStringLiteral("ROLLBACK"));
    m_writeDepth = 0;
}

// A batch is one write level; writes made before endBatch nest inside it as savepoints and are
// committed together when it ends.
Result<void> SqlServerStore::beginBatch()
{
    return beginWrite();
}

Result<void> SqlServerStore::endBatch()
{
    return commitWrite();
}

Result<void> SqlServerStore::createUser(const QString &name, const QString &passwordHash, qint64 nowMs)
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return Result<void>::failure(error);
    };
    {
        // Matches the exact name or its case-folded key, so "Alice" is refused once "alice"
        // exists; the check and the insert share one transaction.
        Statement exists(*this, "SELECT 1 FROM users WHERE name = ? OR name_key = ?", {name, nameKey(name)});
        if (!exists.ok)
            return fail(exists.error("find user"));
        if (exists.query.next())
            return fail(AppError(ErrorKind::InvalidInput, QStringLiteral("账号已存在：%1").arg(name)));
    }
    Statement insert(*this, "INSERT INTO users (name, name_key, password_hash, created_at) VALUES (?, ?, ?, ?)",
                     {name, nameKey(name), passwordHash, nowMs});
    if (!insert.ok)
        return fail(insert.error("create user"));
    return commitWrite();
}

Result<UserRecord> SqlServerStore::findUser(const QString &name)
{
    // Looks up the exact name only, not name_key.
    Statement s(*this, "SELECT name, password_hash FROM users WHERE name = ?", {name});
    if (!s.ok)
        return Result<UserRecord>::failure(s.error("find user"));
    if (!s.query.next())
        return Result<UserRecord>::failure(noSuchUser(name));
    return Result<UserRecord>::success({s.query.value(0).toString(), s.query.value(1).toString()});
}

Result<QStringList> SqlServerStore::userNames()
{
    Statement s(*this, "SELECT name FROM users ORDER BY name", {});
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
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return Result<void>::failure(error);
    };
    {
        Statement update(*this, "UPDATE users SET password_hash = ? WHERE name = ?", {passwordHash, name});
        if (!update.ok)
            return fail(update.error("set password"));
        // No affected row means no account has that exact name; the rollback leaves everything
        // unchanged.
        if (update.query.numRowsAffected() < 1)
            return fail(noSuchUser(name));
    }
    // A new password ends every session signed in with the old one.
    Statement sessions(*this, "DELETE FROM sessions WHERE user_name = ?", {name});
    if (!sessions.ok)
        return fail(sessions.error("end sessions"));
    return commitWrite();
}

Result<void> SqlServerStore::deleteUser(const QString &name)
{
    if (const auto begun = beginWrite(); !begun.ok)
        return begun;
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return Result<void>::failure(error);
    };
    // Dependent rows go first, because sessions, notes and versions reference users(name) and
    // foreign keys are enforced.
    for (const char *sql : {"DELETE FROM sessions WHERE user_name = ?",
                            "DELETE FROM book_version_notes WHERE user_name = ?",
                            "DELETE FROM book_versions WHERE user_name = ?"}) {
        Statement s(*this, sql, {name});
        if (!s.ok)
            return fail(s.error("delete user data"));
    }
    {
        Statement user(*this, "DELETE FROM users WHERE name = ?", {name});
        if (!user.ok)
            return fail(user.error("delete user"));
        if (user.query.numRowsAffected() < 1)
            return fail(noSuchUser(name));
    }
    return commitWrite();
}

Result<void> SqlServerStore::addSession(const QString &tokenHash, const QString &userName,
                                        qint64 expiresAtMs, qint64 nowMs)
{
    // No beginWrite here: the statement commits on its own, unless a batch or another write is
    // open, in which case it joins that transaction.
    Statement s(*this,
                "INSERT INTO sessions (token_hash, user_name, expires_at, created_at) VALUES (?, ?, ?, ?)",
                {tokenHash, userName, expiresAtMs, nowMs});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("add session"));
}

Result<QString> SqlServerStore::sessionUser(const QString &tokenHash, qint64 nowMs)
{
    // expires_at must be strictly later than nowMs, matching purgeExpiredSessions, which deletes
    // at expires_at <= nowMs; a session expiring at 1000 is already rejected at 1000.
    Statement s(*this, "SELECT user_name FROM sessions WHERE token_hash = ? AND expires_at > ?",
                {tokenHash, nowMs});
    if (!s.ok)
        return Result<QString>::failure(s.error("find session"));
    if (!s.query.next())
        return Result<QString>::failure(notFound(QStringLiteral("登录信息已过期")));
    return Result<QString>::success(s.query.value(0).toString());
}

Result<void> SqlServerStore::deleteSessionsOf(const QString &userName)
{
    Statement s(*this, "DELETE FROM sessions WHERE user_name = ?", {userName});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("end sessions"));
}

Result<void> SqlServerStore::purgeExpiredSessions(qint64 nowMs)
{
    Statement s(*this, "DELETE FROM sessions WHERE expires_at <= ?", {nowMs});
    return s.ok ? Result<void>::success() : Result<void>::failure(s.error("purge sessions"));
}

Result<BookListStamp> SqlServerStore::currentStamp(const QString &userName)
{
    // With no saved version the stamp keeps its defaults, and replaceBooks then numbers the first
    // save version + 1.
    Statement s(*this, "SELECT version, digest FROM book_versions WHERE user_name = ? ORDER BY version DESC LIMIT 1",
                {userName});
    if (!s.ok)
        return Result<BookListStamp>::failure(s.error("read books"));
    BookListStamp stamp;
    if (s.query.next()) {
        stamp.version = s.query.value(0).toLongLong();
        stamp.digest = s.query.value(1).toByteArray();
    }
    return Result<BookListStamp>::success(stamp);
}

// Expects the columns version, saved_at and the four packed columns; with no row the result keeps
// its defaults, and callers treat version 0 as nothing stored.
Result<StoredBookList> SqlServerStore::storedVersion(const char *sql, const QVariantList &values)
{
    Statement s(*this, sql, values);
    if (!s.ok)
        return Result<StoredBookList>::failure(s.error("read books"));
    StoredBookList stored;
    if (s.query.next()) {
        stored.version = s.query.value(0).toLongLong();
        stored.savedAtMs = s.query.value(1).toLongLong();
        stored.packed = packedFrom(s.query, 2);
    }
    return Result<StoredBookList>::success(stored);
}

Result<StoredBookList> SqlServerStore::currentStored(const QString &userName)
{
    return storedVersion(kLatestVersion, {userName});
}

Result<BookListVersion> SqlServerStore::currentBooks(const QString &userName)
{
    const auto stored = currentStored(userName);
    if (!stored.ok)
        return Result<BookListVersion>::failure(stored.error);
    BookListVersion current;
    // An account with no saved list gets an empty version rather than an error.
    if (stored.value.version == 0)
        return Result<BookListVersion>::success(current);
    const auto text = unpackBookList(stored.value.packed);
    if (!text.ok)
        return Result<BookListVersion>::failure(text.error);
    return Result<BookListVersion>::success({stored.value.version, stored.value.savedAtMs, text.value});
}

Result<qint64> SqlServerStore::replaceBooks(const QString &userName, const PackedBookList &books,
                                            qint64 nowMs, int keepVersions)
{
    using R = Result<qint64>;
    if (const auto begun = beginWrite(); !begun.ok)
        return R::failure(begun.error);
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return R::failure(error);
    };
    // The row lock is taken before the current stamp is read, so the version read here and the
    // insert below cannot interleave with another server's save.
    if (const auto locked = lockAccount(userName); !locked.ok)
        return fail(locked.error);
    const auto current = currentStamp(userName);
    if (!current.ok)
        return fail(current.error);
    // The digest equals the newest version's: nothing is written, this write level is rolled back,
    // and the existing version number is returned, so repeated uploads add no versions.
    if (current.value.version > 0 && current.value.digest == books.digest) {
        rollbackWrite();
        return R::success(current.value.version);
    }
    // Versions count up from 1 for each account; with current version 7 the new one is 8.
    const qint64 version = current.value.version + 1;
    {
        Statement insert(*this,
                         "INSERT INTO book_versions (user_name, version, saved_at, size, crc, digest, books)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {userName, version, nowMs, books.size, qint64(books.crc), books.digest, books.deflated});
        if (!insert.ok)
            return fail(insert.error("save books"));
    }
    {
        // Keeps keepVersions older versions plus the new one: with version 8 and keepVersions 5,
        // rows below 3 are deleted, leaving versions 3 through 8.
        Statement prune(*this, "DELETE FROM book_versions WHERE user_name = ? AND version < ?",
                        {userName, version - qint64(keepVersions)});
        if (!prune.ok)
            return fail(prune.error("prune history"));
    }
    if (const auto committed = commitWrite(); !committed.ok)
        return R::failure(committed.error);
    return R::success(version);
}

// The account's row is locked for a save, so that two writers of one
// account (two server instances on one database) take turns.
Result<void> SqlServerStore::lockAccount(const QString &userName)
{
    // SQLite has no FOR UPDATE; there, BEGIN IMMEDIATE in beginWrite already lets only one writer
    // in at a time.
    Statement user(*this, isSqlite() ? "SELECT 1 FROM users WHERE name = ?"
                                     : "SELECT 1 FROM users WHERE name = ? FOR UPDATE",
                   {userName});
    if (!user.ok)
        return Result<void>::failure(user.error("find user"));
    if (!user.query.next())
        return Result<void>::failure(noSuchUser(userName));
    return Result<void>::success();
}

Result<qint64> SqlServerStore::replaceBooksNoted(const QString &userName, const PackedBookList &books,
                                                 const QList<QByteArray> &expectedTags,
                                                 const BookVersionNote &note, qint64 nowMs,
                                                 int keepVersions)
{
    using R = Result<qint64>;
    if (const auto begun = beginWrite(); !begun.ok)
        return R::failure(begun.error);
    const auto fail = [this](const AppError &error) {
        rollbackWrite();
        return R::failure(error);
    };
    // The comparison happens under the account's lock, so that no other
    // save can slip in between it and the write.
    if (const auto locked = lockAccount(userName); !locked.ok)
        return fail(locked.error);
    const auto before = currentStamp(userName);
    if (!before.ok)
        return fail(before.error);
    // An empty expectedTags skips the check; otherwise the current version's tag must be one of
    // them, or the save fails as a conflict.
    if (!expectedTags.isEmpty() && !expectedTags.contains(entityTagOf(before.value)))
        return fail(AppError(ErrorKind::Conflict, QStringLiteral("书目已被其他设备修改")));
    // Runs nested as a savepoint, so its rollback on an unchanged digest undoes only that
    // savepoint and leaves this transaction open.
    const auto saved = replaceBooks(userName, books, nowMs, keepVersions);
    if (!saved.ok)
        return fail(saved.error);
    // An unchanged version number means the digest matched and nothing was saved, so no note is
    // written.
    if (saved.value != before.value.version) {
        Statement insert(*this,
                         "INSERT INTO book_version_notes"
                         " (user_name, version, station, device, book_count, restored_from)"
                         " VALUES (?, ?, ?, ?, ?, ?)",
                         {userName, saved.value, note.station, note.device, note.bookCount,
                          note.restoredFrom});
        if (!insert.ok)
            return fail(insert.error("note version"));
        // Notes are pruned with the same cutoff as versions, so each kept version keeps its note.
        Statement prune(*this, "DELETE FROM book_version_notes WHERE user_name = ? AND version < ?",
                        {userName, saved.value - qint64(keepVersions)});
        if (!prune.ok)
            return fail(prune.error("prune notes"));
    }
    if (const auto committed = commitWrite(); !committed.ok)
        return R::failure(committed.error);
    return R::success(saved.value);
}

Result<QList<BookVersionSummary>> SqlServerStore::versionSummaries(const QString &userName)
{
    using R = Result<QList<BookVersionSummary>>;
    QList<BookVersionSummary> summaries;
    {
        // LEFT JOIN keeps versions that have no note row; their note columns come back NULL.
        Statement s(*this,
                    "SELECT v.version, v.saved_at, v.digest, n.station, n.device, n.book_count,"
                    " n.restored_from FROM book_versions v LEFT JOIN book_version_notes n"
                    " ON n.user_name = v.user_name AND n.version = v.version"
                    " WHERE v.user_name = ? ORDER BY v.version DESC",
                    {userName});
        if (!s.ok)
            return R::failure(s.error("read versions"));
        while (s.query.next()) {
            BookVersionSummary summary;
            summary.version = s.query.value(0).toLongLong();
            summary.savedAtMs = s.query.value(1).toLongLong();
            summary.entityTag = entityTagOf({summary.version, s.query.value(2).toByteArray()});
            // book_count is NOT NULL in its table, so NULL here means no note row matched.
            if (!s.query.value(5).isNull()) {
                summary.note.station = s.query.value(3).toString();
                summary.note.device = s.query.value(4).toString();
                summary.note.bookCount = s.query.value(5).toInt();
                summary.note.restoredFrom = s.query.value(6).toLongLong();
            }
            summaries.append(summary);
        }
    }
    // Runs after the joined query has finished. Versions whose count is still negative get it by
    // unpacking the stored list and counting the JSON array's entries; three entries give 3.
    for (BookVersionSummary &summary : summaries) {
        if (summary.note.bookCount >= 0)
            continue;
        const auto stored = storedVersion("SELECT version, saved_at, size, crc, digest, books FROM book_versions"
                                          " WHERE user_name = ? AND version = ?",
                                          {userName, summary.version});
        if (!stored.ok)
            return R::failure(stored.error);
        const auto text = unpackBookList(stored.value.packed);
        if (!text.ok)
            return R::failure(text.error);
        summary.note.bookCount = int(QJsonDocument::fromJson(text.value).array().size());
    }
    return R::success(summaries);
}

Result<QList<BookListVersion>> SqlServerStore::history(const QString &userName)
{
    using R = Result<QList<BookListVersion>>;
    QList<StoredBookList> stored;
    {
        Statement s(*this,
                    "SELECT version, saved_at, size, crc, digest, books FROM book_versions"
                    " WHERE user_name = ? ORDER BY version DESC",
                    {userName});
        if (!s.ok)
            return R::failure(s.error("read history"));
        while (s.query.next())
            stored.append({s.query.value(0).toLongLong(), s.query.value(1).toLongLong(), packedFrom(s.query, 2)});
    }
    QList<BookListVersion> versions;
    // The result is newest first and leaves out the current version; an account with one version
    // or none yields an empty list.
    for (qsizetype i = 1; i < stored.size(); ++i) { // the first is the current version
        const auto text = unpackBookList(stored.at(i).packed);
        if (!text.ok)
            return R::failure(text.error);
        versions.append({stored.at(i).version, stored.at(i).savedAtMs, text.value});
    }
    return R::success(versions);
}

Result<BookListVersion> SqlServerStore::historyVersion(const QString &userName, qint64 version)
{
    using R = Result<BookListVersion>;
    const auto current = currentStamp(userName);
    if (!current.ok)
        return R::failure(current.error);
    const auto stored = storedVersion("SELECT version, saved_at, size, crc, digest, books FROM book_versions"
                                      " WHERE user_name = ? AND version = ?",
                                      {userName, version});
    if (!stored.ok)
        return R::failure(stored.error);
    // A missing row and the current or any later version are both refused, so only past versions
    // are served; with current version 8, version 8 is not found and version 7 is returned if it
    // was kept.
    if (stored.value.version == 0 || version >= current.value.version)
        return R::failure(notFound(QStringLiteral("历史版本 %1 不存在").arg(version)));
    const auto text = unpackBookList(stored.value.packed);
    if (!text.ok)
        return R::failure(text.error);
    return R::success({stored.value.version, stored.value.savedAtMs, text.value});
}

Result<int> SqlServerStore::countLoginFailure(const QString &subject, qint64 nowMs, qint64 forgetMs)
{
    {
        // A row is forgotten only when its last failure is older than the window and any lock has
        // ended, so an active lock survives the cleanup.
        Statement forget(*this, "DELETE FROM login_failures WHERE last_failure < ? AND locked_until <= ?",
                         {nowMs - forgetMs, nowMs});
        if (!forget.ok)
            return Result<int>::failure(forget.error("forget login failures"));
    }
    // Upsert: a new subject starts at 1. An existing one restarts at 1 and loses its lock if its
    // last failure lies outside the window, and otherwise counts up; with forgetMs 600000 and a
    // failure 5 minutes ago, 3 becomes 4. RETURNING gives the new count.
    Statement count(*this,
                    "INSERT INTO login_failures (subject, failures, last_failure, locked_until) VALUES (?, 1, ?, 0)"
                    " ON CONFLICT (subject) DO UPDATE SET"
                    " failures = CASE WHEN login_failures.last_failure < ? THEN 1 ELSE login_failures.failures + 1 END,"
                    " locked_until = CASE WHEN login_failures.last_failure < ? THEN 0 ELSE login_failures.locked_until END,"
                    " last_failure = excluded.last_failure"
                    " RETURNING failures",
                    {subject, nowMs, nowMs - forgetMs, nowMs - forgetMs});
    if (!count.ok || !count.query.next())
        return Result<int>::failure(count.error("count login failure"));
    return Result<int>::success(count.query.value(0).toInt());
}

Result<void> SqlServerStore::lockLogins(const QString &subject, qint64 untilMs)
{
    // Only updates a row that exists, so it takes effect only after countLoginFailure has created
    // one.
    Statement lock(*this, "UPDATE login_failures SET locked_until = ? WHERE subject = ?", {untilMs, subject});
    return lock.ok ? Result<void>::success() : Result<void>::failure(lock.error("lock logins"));
}

Result<void> SqlServerStore::forgetLoginFailures(const QString &subject)
{
    Statement forget(*this, "DELETE FROM login_failures WHERE subject = ?", {subject});
    return forget.ok ? Result<void>::success() : Result<void>::failure(forget.error("forget login failures"));
}

Result<qint64> SqlServerStore::loginsLockedUntil(const QStringList &subjects, qint64 nowMs)
{
    // Returns the latest lock end still in the future across the subjects, or 0 when none is
    // locked.
    qint64 until = 0;
    for (const QString &subject : subjects) {
        Statement lock(*this, "SELECT locked_until FROM login_failures WHERE subject = ? AND locked_until > ?",
                       {subject, nowMs});
        if (!lock.ok)
            return Result<qint64>::failure(lock.error("read login locks"));
        if (lock.query.next())
            until = std::max(until, lock.query.value(0).toLongLong());
    }
    return Result<qint64>::success(until);
}

Result<QByteArray> SqlServerStore::serverSecret(const QString &name)
{
    using R = Result<QByteArray>;
    if (const auto begun = beginWrite(); !begun.ok)
        return R::failure(begun.error);
    // 32 fresh random bytes from the system source, filled as eight 32-bit words.
    QByteArray fresh(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(fresh.data()),
                                         reinterpret_cast<quint32 *>(fresh.data() + fresh.size()));
    {
        // DO NOTHING keeps an existing secret, so the value read back is whichever was stored
        // first, and servers that share a database get the same secret.
        Statement insert(*this, "INSERT INTO server_secrets (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
                         {name, fresh});
        if (!insert.ok) {
            const AppError error = insert.error("make secret");
            rollbackWrite();
            return R::failure(error);
        }
    }
    QByteArray value;
    {
        Statement read(*this, "SELECT value FROM server_secrets WHERE name = ?", {name});
        if (!read.ok || !read.query.next()) {
            const AppError error = read.error("read secret");
            rollbackWrite();
            return R::failure(error);
        }
        value = read.query.value(0).toByteArray();
    }
    if (const auto committed = commitWrite(); !committed.ok)
        return R::failure(committed.error);
    return R::success(value);
}

Result<void> SqlServerStore::checkAvailable()
{
    // A trivial query that must return a row, showing that the connection answers.
    Statement probe(*this, "SELECT 1", {});
    if (!probe.ok || !probe.query.next())
        return Result<void>::failure(probe.error("check database"));
    return Result<void>::success();
}

} // namespace bw::server
