/*
 * Runs the server program's command line: parses options and words, checks the command against a
 * table of allowed argument counts, loads the configuration and prepares the data folder, then
 * either starts the server or opens the store and runs one account command. Commands holds the
 * open store; each method prints its result to stdout and returns 0, or prints an error to stderr
 * and returns 1, while usage mistakes return 2. New passwords come from the first line of standard
 * input. Steps in runCommandLine run in order: crypto is initialised before any hashing, and the
 * configuration is loaded before the data folder check because that check depends on the database
 * kind.
 */
#include "server/CommandLine.h"

#include "core/BookJson.h"
#include "core/JsonLookup.h"
#include "server/Credentials.h"
#include "server/ServerConfig.h"
#include "server/ServerRunner.h"
#include "server/SqlServerStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bw::server {

namespace {

const char *const kUsage =
    "用法：\n"
    "  brushwise-server serve    --data-dir DIR [--listen HOST:PORT] [--config FILE]\n"
    "  brushwise-server adduser  --data-dir DIR NAME     （密码从标准输入的第一行读取）\n"
    "  brushwise-server passwd   --data-dir DIR NAME     （同上；该账号已登录的会话随之失效）\n"
    "  brushwise-server deluser  --data-dir DIR NAME     （删除账号及其书目和历史版本）\n"
    "  brushwise-server users    --data-dir DIR\n"
    "  brushwise-server history  --data-dir DIR NAME\n"
    "  brushwise-server export   --data-dir DIR NAME [--version N]\n"
    "  brushwise-server restore  --data-dir DIR NAME VERSION\n"
    "  brushwise-server import   --data-dir DIR NAME FILE...  （单本书的 JSON 文件，同名的书被替换）\n"
    "\n"
    "serve 在收到 SIGINT 或 SIGTERM 后停止。--config 指定 JSON 配置文件（监听地址、令牌有效期、\n"
    "请求大小上限、注册开关、登录失败退避、历史版本数、AI 服务列表）；--listen 优先于配置文件。\n";

void print(std::FILE *stream, const QString &text)
{
    // Written as UTF-8 bytes and flushed each time, so stdout and stderr output appears in the
    // order it was printed.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int failWith(const QString &message, int code = 1)
{
    print(stderr, message + QLatin1Char('\n'));
    return code;
}

struct Arguments {
    QString command;
    QString dataDir;
    QString listen;
    QString config;
    // -1 means not given; a given --version must be at least 1.
    qint64 version = -1;
    QStringList positional;
};

QString parseArguments(const QStringList &list, Arguments &args)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString arg = list.at(i);
        QString value;
        const bool isOption = arg.startsWith(QLatin1String("--"));
        // "--opt=value" splits at the first '=', keeping any later '=' in the value.
        if (isOption && arg.contains(QLatin1Char('='))) {
            value = arg.section(QLatin1Char('='), 1);
            arg = arg.section(QLatin1Char('='), 0, 0);
        }
        const auto takeValue = [&]() -> bool {
            // An empty inline value, as in "--listen=", falls back to taking the next word.
            if (!value.isEmpty())
                return true;
            if (i + 1 >= list.size())
                return false;
            value = list.at(++i);
            return true;
        };
        if (arg == QLatin1String("--data-dir") || arg == QLatin1String("--listen")
            || arg == QLatin1String("--config") || arg == QLatin1String("--version")) {
            if (!takeValue())
                return QStringLiteral("选项 %1 缺少取值").arg(arg);
            if (arg == QLatin1String("--data-dir")) {
                args.dataDir = value;
            } else if (arg == QLatin1String("--listen")) {
                args.listen = value;
            } else if (arg == QLatin1String("--config")) {
                args.config = value;
            } else {
                bool ok = false;
                args.version = value.toLongLong(&ok);
                if (!ok || args.version < 1)
                    return QStringLiteral("--version 必须是正整数");
            }
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // --help sets the command even when a command word came first; words after it become
            // positional.
            args.command = QStringLiteral("help");
        } else if (isOption) {
            return QStringLiteral("未知选项：%1").arg(arg);
        } else if (args.command.isEmpty()) {
            args.command = arg;
        } else {
            args.positional.append(arg);
        }
    }
    return {};
}

// Reads the password from the first line of standard input; on a terminal it
// asks without echo.
QString readPassword(bool confirm, QString &problem)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    const auto readLine = [terminal](const char *prompt) {
        termios saved = {};
        if (terminal) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
            ::tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::string line;
        // Only the first line is read; end of input gives an empty line, reported as an empty
        // password.
        std::getline(std::cin, line);
        if (terminal) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::fputs("\n", stderr);
        }
        QString text = QString::fromStdString(line);
        // Drops the CR left by CRLF input.
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        return text;
    };
    const QString password = readLine("密码：");
    if (password.isEmpty()) {
        problem = QStringLiteral("密码不能为空（从标准输入的第一行读取）");
        return {};
    }
    // The length is counted in UTF-16 characters.
    if (password.size() > kMaxPasswordLength) {
        problem = QStringLiteral("密码太长");
        return {};
    }
    // Confirmation is asked only on a terminal; piped input is read once.
    if (confirm && terminal && readLine("再次输入密码：") != password) {
        problem = QStringLiteral("两次输入的密码不一致");
        return {};
    }
    return password;
}

bool prepareDataDir(const QString &dir, bool create, QString &problem)
{
    const QString dbPath = QDir(dir).filePath(SqlServerStore::sqliteFileName());
    // Without create, only the presence of the database file is checked.
    if (!create) {
        if (!QFileInfo::exists(dbPath))
            problem = QStringLiteral("数据目录 %1 中没有服务器数据库").arg(dir);
        return problem.isEmpty();
    }
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir)) {
            problem = QStringLiteral("无法创建数据目录 %1").arg(dir);
            return false;
        }
        // Only a folder created here is limited to its owner; an existing folder keeps its
        // permissions.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!QFileInfo(dir).isDir()) {
        problem = QStringLiteral("%1 不是目录").arg(dir);
        return false;
    }
    return true;
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

QString timeText(qint64 ms)
{
    // Local time, unlike the UTC times of the history request.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString describeBooks(const QByteArray &books)
{
    const QJsonArray array = QJsonDocument::fromJson(books).array();
    QStringList names;
    for (const QJsonValue &book : array)
        names.append(QStringLiteral("《%1》").arg(stringValue(book.toObject(), {QStringLiteral("BooksName")})));
    return QStringLiteral("%1 本书%2%3")
        .arg(array.size())
        .arg(names.isEmpty() ? QString() : QStringLiteral("："), names.join(QString()));
}

// Reads a new password and hashes it as the login stores it. Returns the
// problem, or empty with the hash filled in.
QString readPasswordHash(QString &hash)
{
    QString problem;
    const QString password = readPassword(true, problem);
    if (!problem.isEmpty())
        return problem;
    // The password is first turned into its digest, then hashed, the same two steps the login's
    // stored hash comes from.
    const auto hashed = hashPasswordDigest(passwordDigest(password));
    if (!hashed.ok)
        return hashed.error.message;
    hash = hashed.value;
    return {};
}

class Commands {
public:
    Commands(const Arguments &args, const ServerConfig &config, std::unique_ptr<SqlServerStore> store)
        : m_args(args), m_config(config), m_store(std::move(store))
    {
    }

    int addUser(const QString &name)
    {
        if (const QString problem = userNameProblem(name); !problem.isEmpty())
            return failWith(problem);
        // Checked before the prompt so a taken name asks no password; any lookup failure counts as
        // "no such account" and leaves the final word to createUser.
        if (m_store->findUser(name).ok)
            return failWith(QStringLiteral("账号已存在：%1").arg(name));
        QString hash;
        if (const QString problem = readPasswordHash(hash); !problem.isEmpty())
            return failWith(problem);
        if (const auto created = m_store->createUser(name, hash, now()); !created.ok)
            return report(created.error);
        print(stdout, QStringLiteral("已创建账号 %1\n").arg(name));
        return 0;
    }

    int setPassword(const QString &name)
    {
        // A missing account fails before the password prompt.
        if (const auto user = m_store->findUser(name); !user.ok)
            return report(user.error);
        QString hash;
        if (const QString problem = readPasswordHash(hash); !problem.isEmpty())
            return failWith(problem);
        if (const auto changed = m_store->setPasswordHash(name, hash); !changed.ok)
            return report(changed.error);
        print(stdout, QStringLiteral("已修改账号 %1 的密码，原有登录已失效\n").arg(name));
        return 0;
    }

    int deleteUser(const QString &name)
    {
        if (const auto deleted = m_store->deleteUser(name); !deleted.ok)
            return report(deleted.error);
        print(stdout, QStringLiteral("已删除账号 %1 及其书目和历史版本\n").arg(name));
        return 0;
    }

    int listUsers()
    {
        const auto names = m_store->userNames();
        if (!names.ok)
            return report(names.error);
        for (const QString &name : names.value)
            print(stdout, name + QLatin1Char('\n'));
        return 0;
    }

    int history(const QString &name)
    {
        if (const auto user = m_store->findUser(name); !user.ok)
            return report(user.error);
        // Both are read before either is checked, so a current-list error is reported before a
        // history error.
        const auto current = m_store->currentBooks(name);
        const auto earlier = m_store->history(name);
        if (!current.ok)
            return report(current.error);
        if (!earlier.ok)
            return report(earlier.error);
        // Version 0 means the account has never saved.
        if (current.value.version == 0) {
            print(stdout, QStringLiteral("账号 %1 还没有保存过书目\n").arg(name));
            return 0;
        }
        const auto line = [](const QString &label, const BookListVersion &v) {
            return QStringLiteral("%1 版本 %2  %3  %4\n")
                .arg(label).arg(v.version).arg(timeText(v.savedAtMs), describeBooks(v.books));
        };
        print(stdout, line(QStringLiteral("当前"), current.value));
        for (const BookListVersion &v : earlier.value)
            print(stdout, line(QStringLiteral("历史"), v));
        return 0;
    }

    int exportBooks(const QString &name)
    {
        if (const auto user = m_store->findUser(name); !user.ok)
            return report(user.error);
        QByteArray books;
        if (m_args.version > 0) {
            const auto current = m_store->currentBooks(name);
            // A requested number equal to the current version is served from the current list;
            // otherwise, including when the current read fails, the history lookup decides and
            // reports its error.
            if (current.ok && current.value.version == m_args.version) {
                books = current.value.books;
            } else {
                const auto version = m_store->historyVersion(name, m_args.version);
                if (!version.ok)
                    return report(version.error);
                books = version.value.books;
            }
        } else {
            const auto current = m_store->currentBooks(name);
            if (!current.ok)
                return report(current.error);
            books = current.value.books;
        }
        // Stored text that is not an array exports as an empty "Books" list.
        const QJsonObject list{{QStringLiteral("Books"), QJsonDocument::fromJson(books).array()}};
        print(stdout, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return 0;
    }

    int restore(const QString &name, const QString &versionText)
    {
        bool ok = false;
        const qint64 wanted = versionText.toLongLong(&ok);
        if (!ok || wanted < 1)
            return failWith(QStringLiteral("版本号必须是正整数"), 2);
        const auto version = m_store->historyVersion(name, wanted);
        if (!version.ok)
            return report(version.error);
        // Saved without a note and without expected tags, so it replaces whatever is current.
        const auto saved = m_store->replaceBooks(name, packBookList(version.value.books), now(),
                                                 m_config.historyVersions);
        if (!saved.ok)
            return report(saved.error);
        print(stdout, QStringLiteral("已将版本 %1 恢复为当前书目（版本 %2），原来的书目保留在历史中\n")
                          .arg(wanted).arg(saved.value));
        return 0;
    }

    int importBooks(const QString &name, const QStringList &files)
    {
        if (const auto user = m_store->findUser(name); !user.ok)
            return report(user.error);
        const auto current = m_store->currentBooks(name);
        if (!current.ok)
            return report(current.error);
        // Imports are merged onto the current list rather than replacing it.
        QJsonArray books = QJsonDocument::fromJson(current.value.books).array();
        for (const QString &path : files) {
            QFile file(path);
            // Any unreadable or invalid file stops the command before saving, so none of the files
            // are saved, though earlier ones were already printed as imported.
            if (!file.open(QIODevice::ReadOnly))
                return failWith(QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
            const auto book = importBookJson(file.readAll());
            if (!book.ok)
                return failWith(QStringLiteral("%1：%2").arg(path, book.error.message));
            // Converted to the same JSON form the server stores for a book.
            const QJsonValue object = booksToServerJson({book.value}).value(QStringLiteral("Books")).toArray().at(0);
            qsizetype index = 0;
            for (; index < books.size(); ++index) {
                // The first book with the same name is replaced in place; with no match the book
                // is appended, so two files of one name leave the later one.
                if (stringValue(books.at(index).toObject(), {QStringLiteral("BooksName")}) == book.value.name)
                    break;
            }
            if (index < books.size())
                books.replace(index, object);
            else
                books.append(object);
            print(stdout, QStringLiteral("已导入《%1》\n").arg(book.value.name));
        }
        // One save for all files, so an import makes a single new version.
        const auto saved = m_store->replaceBooks(
            name, packBookList(QJsonDocument(books).toJson(QJsonDocument::Compact)), now(), m_config.historyVersions);
        if (!saved.ok)
            return report(saved.error);
        return 0;
    }

private:
    static int report(const AppError &error)
    {
        // Storage errors show their detail; other kinds show only the message.
        if (error.kind == ErrorKind::Storage && !error.detail.isEmpty())
            return failWith(error.message + QStringLiteral("：") + error.detail);
        return failWith(error.message);
    }

    // Refers to the Arguments owned by runCommandLine, which outlives this object.
    const Arguments &m_args;
    ServerConfig m_config;
    std::unique_ptr<SqlServerStore> m_store;
};

struct CommandShape {
    const char *name;
    int minPositional;
    int maxPositional;
    bool createsDataDir;
};

// Minimum and maximum word counts after the command; import needs a name and at least one file.
// Only serve and adduser may create the data folder.
constexpr CommandShape kCommands[] = {
    {"serve", 0, 0, true},   {"adduser", 1, 1, true}, {"passwd", 1, 1, false},
    {"deluser", 1, 1, false}, {"users", 0, 0, false},  {"history", 1, 1, false},
    {"export", 1, 1, false}, {"restore", 2, 2, false}, {"import", 2, 1000, false},
};

} // namespace

int runCommandLine(const QStringList &arguments)
{
    Arguments args;
    if (const QString problem = parseArguments(arguments, args); !problem.isEmpty())
        return failWith(problem + QStringLiteral("\n\n") + QString::fromUtf8(kUsage), 2);
    // With no command, usage goes to stderr with code 2; asked for help, it goes to stdout with
    // code 0.
    if (args.command.isEmpty() || args.command == QLatin1String("help")) {
        print(args.command.isEmpty() ? stderr : stdout, QString::fromUtf8(kUsage));
        return args.command.isEmpty() ? 2 : 0;
    }
    const CommandShape *shape = nullptr;
    for (const CommandShape &candidate : kCommands) {
        if (args.command == QLatin1String(candidate.name))
            shape = &candidate;
    }
    if (!shape)
        return failWith(QStringLiteral("未知命令：%1\n\n%2").arg(args.command, QString::fromUtf8(kUsage)), 2);
    if (args.positional.size() < shape->minPositional || args.positional.size() > shape->maxPositional)
        return failWith(QStringLiteral("命令 %1 的参数个数不对\n\n%2").arg(args.command, QString::fromUtf8(kUsage)), 2);
    if (args.dataDir.isEmpty())
        return failWith(QStringLiteral("缺少 --data-dir DIR\n\n%1").arg(QString::fromUtf8(kUsage)), 2);
    // Done before any command runs, since adduser and passwd hash passwords.
    if (!initCrypto())
        return failWith(QStringLiteral("无法初始化密码库（libsodium）"));

    ServerConfig config;
    if (!args.config.isEmpty()) {
        auto loaded = loadServerConfig(args.config);
        if (!loaded.ok)
            return failWith(loaded.error.message);
        config = loaded.value;
    }
    if (!args.listen.isEmpty()) {
        if (const auto listen = parseListenAddress(args.listen); !listen.ok)
            return failWith(listen.error.message, 2);
        // The address is validated first, then overrides the configuration file's value.
        config.listen = args.listen;
    }

    // On PostgreSQL the database is not in the data folder: nothing to find there.
    QString problem;
    // For PostgreSQL the create path is taken, so only the folder is checked or made, not a SQLite
    // file.
    if (!prepareDataDir(args.dataDir, shape->createsDataDir || config.database.isPostgres(), problem))
        return failWith(problem);
    if (args.command == QLatin1String("serve"))
        return runServer(config, args.dataDir);

    auto store = SqlServerStore::open(config.database, args.dataDir);
    if (!store.ok)
        return failWith(store.error.message + QStringLiteral("：") + store.error.detail);
    Commands commands(args, config, std::move(store.value));
    // The account name is trimmed; commands without one get an empty string.
    const QString name = args.positional.value(0).trimmed();
    if (args.command == QLatin1String("adduser"))
        return commands.addUser(name);
    if (args.command == QLatin1String("passwd"))
        return commands.setPassword(name);
    if (args.command == QLatin1String("deluser"))
        return commands.deleteUser(name);
    if (args.command == QLatin1String("users"))
        return commands.listUsers();
    if (args.command == QLatin1String("history"))
        return commands.history(name);
    if (args.command == QLatin1String("export"))
        return commands.exportBooks(name);
    if (args.command == QLatin1String("restore"))
        return commands.restore(name, args.positional.value(1));
    // Only import is left here, since the table admits no other names.
    return commands.importBooks(name, args.positional.mid(1));
}

} // namespace bw::server
