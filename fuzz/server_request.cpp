// One request as the server's endpoint code receives it, answered by the
// real handler with its real SQLite store, word engine and login throttle.
//
// The input is written like an HTTP request: "METHOD PATH", header lines
// "name: value", an empty line, then the body. "$TOKEN" in a header value
// stands for the token of a live session of the account "pupil", so that the
// endpoints behind the sign-in are reached too.
//
// The deliberately slow password hashing (Argon2id, 64 MiB) is replaced in
// this program by a fast stand-in with the same contract, so that a login or a
// registration costs microseconds instead of a fifth of a second; everything
// else is the server's own code.

#include "FuzzSupport.h"

#include "server/ApiHandler.h"
#include "server/Credentials.h"
#include "server/LoginThrottle.h"
#include "server/RequestLog.h"
#include "server/SqlServerStore.h"
#include "server/WordEngine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <cstring>

using namespace bw;
using namespace bw::server;

extern "C" int crypto_pwhash_str(char out[crypto_pwhash_STRBYTES], const char *const passwd,
                                 unsigned long long passwdlen, unsigned long long, size_t)
{
    const QByteArray text = "$fake$" + QCryptographicHash::hash(QByteArray(passwd, qsizetype(passwdlen)),
                                                                 QCryptographicHash::Sha256).toHex();
    std::memcpy(out, text.constData(), size_t(text.size()) + 1);
    return 0;
}

extern "C" int crypto_pwhash_str_verify(const char *str, const char *const passwd,
                                        unsigned long long passwdlen)
{
    char expected[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(expected, passwd, passwdlen, 0, 0) != 0)
        return -1;
    return std::strcmp(str, expected) == 0 ? 0 : -1;
}

namespace {

const QByteArray kTokenPlaceholder = "$TOKEN";

struct Server {
    QTemporaryDir dataDir{QDir(QStringLiteral("/dev/shm")).exists()
                              ? QStringLiteral("/dev/shm/bw-fuzz-XXXXXX")
                              : QDir::temp().filePath(QStringLiteral("bw-fuzz-XXXXXX"))};
    WordEngine words;
    RequestLog log{std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w")};
    std::unique_ptr<LoginThrottle> throttle;
    std::unique_ptr<ApiHandler> handler;
    QByteArray token;
};

Server *fuzzServer = nullptr;

void die(const char *what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

ServerConfig fuzzConfig()
{
    ServerConfig config;
    config.registration = true;
    config.maxBodyBytes = 1 << 20;
    // Short lock-outs, so that the fuzzer keeps reaching the password check.
    config.backoff.baseDelayMs = 1;
    config.backoff.maxDelayMs = 2;
    config.services = {{QStringLiteral("vision"), {{QStringLiteral("v1"), QStringLiteral("看图"), 1.5, true}}}};
    return config;
}

void startServer()
{
    fuzzServer = new Server;
    if (!initCrypto())
        die("libsodium");
    auto words = WordEngine::builtIn();
    if (!words.ok)
        die("word list");
    fuzzServer->words = std::move(words.value);
    auto store = SqlServerStore::openSqlite(fuzzServer->dataDir.path());
    if (!store.ok)
        die("database");

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString token = newSessionToken();
    if (!store.value->createUser(QStringLiteral("pupil"), hashPasswordDigest(passwordDigest(QStringLiteral("secret1"))).value, now).ok
        || !store.value->addSession(sessionTokenHash(token), QStringLiteral("pupil"), now + 3600'000, now).ok)
        die("account");
    fuzzServer->token = token.toLatin1();

    ServerShared shared;
    shared.config = fuzzConfig();
    shared.words = &fuzzServer->words;
    fuzzServer->throttle = std::make_unique<LoginThrottle>(shared.config.backoff);
    shared.throttle = fuzzServer->throttle.get();
    shared.log = &fuzzServer->log;
    fuzzServer->handler = std::make_unique<ApiHandler>(shared, std::move(store.value));
}

HttpRequestData requestFrom(const QByteArray &input)
{
    HttpRequestData request;
    request.remoteAddress = QStringLiteral("127.0.0.1");
    qsizetype headEnd = input.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? input : input.left(headEnd);
    request.body = headEnd < 0 ? QByteArray() : input.mid(headEnd + 2);

    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0);
    const qsizetype space = requestLine.indexOf(' ');
    request.method = requestLine.left(space).toUpper();
    request.path = space < 0 ? QString() : QString::fromUtf8(requestLine.mid(space + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        value.replace(kTokenPlaceholder, fuzzServer->token);
        request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), value);
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    startServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HttpReply reply = fuzzServer->handler->handle(requestFrom(fuzz::toBytes(data, size)));
    fuzz::require(reply.status >= 200 && reply.status < 600, "a real HTTP status");
    fuzz::require(reply.status < 500, "no request makes the server fail");
    fuzz::require(!reply.body.contains(fuzzServer->token), "the session token is never echoed");
    return 0;
}
