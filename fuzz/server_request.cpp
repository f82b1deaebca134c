// One HTTP request as a client sends it, taken the way the server's
// connection layer takes it (head parsed, admission decided on the head,
// body read by Content-Length or chunked) and answered by the real endpoint
// code with its SQLite store, store writer, word engine, login throttle and
// hashing pool. Replies that come later from another thread are waited for.
//
// "$TOKEN" in the input stands for the token of a live session of the
// account "pupil", so that the endpoints behind the sign-in are reached too.
//
// The deliberately slow password hashing (Argon2id, 64 MiB) is replaced in
// this program by a fast stand-in with the same contract, so that a login or
// a registration costs microseconds instead of a fifth of a second;
// everything else is the server's own code. The configured AI service
// points at a closed port, so that chats reach the broker and fail at once;
// the offline text recognition is off (Tesseract is not ours to fuzz).

#include "FuzzSupport.h"

#include "server/ApiHandler.h"
#include "server/BookReplyCache.h"
#include "server/ChunkedBodyDecoder.h"
#include "server/Credentials.h"
#include "server/HttpRequestHead.h"
#include "server/LoginThrottle.h"
#include "server/RateLimiter.h"
#include "server/RequestLog.h"
#include "server/SqlServerStore.h"
#include "server/StoreWriter.h"
#include "server/UpstreamBroker.h"
#include "server/WordEngine.h"
#include "server/WorkPool.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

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

constexpr auto kDeferredReplyLimit = std::chrono::seconds(20);
const QString kRemoteAddress = QStringLiteral("127.0.0.1");

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

QString dataFolderTemplate()
{
    // A memory-backed folder when there is one: the store syncs every write.
    const QDir shm(QStringLiteral("/dev/shm"));
    return (shm.exists() ? shm : QDir::temp()).filePath(QStringLiteral("bw-fuzz-server-XXXXXX"));
}

Result<std::unique_ptr<IServerStore>> openStore(const QString &dataDir)
{
    auto opened = SqlServerStore::openSqlite(dataDir);
    if (!opened.ok)
        return Result<std::unique_ptr<IServerStore>>::failure(opened.error);
    return Result<std::unique_ptr<IServerStore>>::success(std::move(opened.value));
}

ServerConfig fuzzConfig()
{
    ServerConfig config;
    config.registration = true;
    config.maxBodyBytes = 1 << 20;
    // Short lock-outs, so that the fuzzer keeps reaching the password check.
    config.backoff.baseDelayMs = 1;
    config.backoff.maxDelayMs = 2;
    config.registrationAttempts = 1 << 30;
    ServiceConfig vision;
    vision.name = QStringLiteral("vision");
    vision.baseUrl = QStringLiteral("http://127.0.0.1:9/v1");
    vision.timeoutSeconds = 5;
    vision.models = {{QStringLiteral("v1"), QStringLiteral("看图"), 1.5, true}};
    config.services = {vision};
    return config;
}

class FuzzServer {
public:
    FuzzServer()
        : m_dataDir(dataFolderTemplate())
        , m_log(std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w"))
        , m_writer([dir = m_dataDir.path()] { return openStore(dir); }, 1, 64)
        , m_hashing(QStringLiteral("password hashing"), 1, 16)
        , m_lists(QStringLiteral("book lists"), 1, 16)
        , m_replies(4 << 20)
        , m_broker(m_log)
    {
        if (!m_dataDir.isValid() || !initCrypto())
            die("data folder or libsodium");
        auto words = WordEngine::builtIn();
        if (!words.ok)
            die("word list");
        m_words = std::move(words.value);
        auto store = openStore(m_dataDir.path());
        if (!store.ok)
            die("database");
        createAccount(*store.value);
        const auto formSecret = store.value->serverSecret(QStringLiteral("registration form"));
        if (!formSecret.ok)
            die("form secret");
        if (!m_writer.startWriting().isEmpty())
            die("store writer");

        ServerShared shared;
        shared.config = fuzzConfig();
        m_throttle = std::make_unique<LoginThrottle>(shared.config.backoff);
        m_registrations = std::make_unique<RateLimiter>(shared.config.registrationAttempts,
                                                        shared.config.registrationWindowSeconds * 1000);
        shared.words = &m_words;
        shared.throttle = m_throttle.get();
        shared.log = &m_log;
        shared.writer = &m_writer;
        shared.hashing = &m_hashing;
        shared.broker = &m_broker;
        shared.lists = &m_lists;
        shared.replies = &m_replies;
        shared.registrations = m_registrations.get();
        shared.formSecret = formSecret.value;
        m_handler = std::make_unique<ApiHandler>(shared, std::move(store.value));
    }

    QByteArray token() const { return m_token; }

    // The reply to a head and the body that follows it; no reply when the
    // request never completes.
    std::optional<HttpReply> answer(const HttpRequestHead &head, QByteArrayView afterHead)
    {
        const Admission admission = m_handler->admit(head, kRemoteAddress);
        if (admission.refused)
            return admission.refusal;
        if (head.contentLength > admission.maxBodyBytes)
            return errorReply(413, QStringLiteral("提交的内容太大"));
        std::optional<QByteArray> body = readBody(head, afterHead, admission.maxBodyBytes);
        if (!body)
            return std::nullopt;

        HttpRequestData request;
        request.method = head.method;
        request.path = head.path;
        request.headers = head.headers;
        request.body = *body;
        request.remoteAddress = kRemoteAddress;
        request.user = admission.user;
        auto later = std::make_shared<std::promise<HttpReply>>();
        auto delivered = std::make_shared<std::once_flag>();
        request.deliverLater = [later, delivered](HttpReply reply) {
            std::call_once(*delivered, [&] { later->set_value(std::move(reply)); });
        };
        std::future<HttpReply> laterReply = later->get_future();
        HttpReply reply = m_handler->handle(request);
        if (!reply.deferred)
            return reply;
        fuzz::require(laterReply.wait_for(kDeferredReplyLimit) == std::future_status::ready,
                      "a deferred reply comes");
        return laterReply.get();
    }

private:
    void createAccount(IServerStore &store)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString token = newSessionToken();
        const auto hash = hashPasswordDigest(passwordDigest(QStringLiteral("secret1")));
        if (!hash.ok || !store.createUser(QStringLiteral("pupil"), hash.value, now).ok
            || !store.addSession(sessionTokenHash(token), QStringLiteral("pupil"), now + 3600'000, now).ok)
            die("account");
        m_token = token.toLatin1();
    }

    static std::optional<QByteArray> readBody(const HttpRequestHead &head, QByteArrayView bytes,
                                              qint64 maxBodyBytes)
    {
        if (!head.chunked) {
            if (head.contentLength > bytes.size())
                return std::nullopt;
            return bytes.first(head.contentLength).toByteArray();
        }
        ChunkedBodyDecoder decoder;
        QByteArray body;
        qsizetype consumed = 0;
        if (decoder.feed(bytes, body, consumed) != ChunkedBodyDecoder::Status::Done
            || body.size() > maxBodyBytes)
            return std::nullopt;
        return body;
    }

    QTemporaryDir m_dataDir;
    WordEngine m_words;
    RequestLog m_log;
    StoreWriter m_writer;
    WorkPool m_hashing;
    WorkPool m_lists;
    BookReplyCache m_replies;
    UpstreamBroker m_broker;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<RateLimiter> m_registrations;
    std::unique_ptr<ApiHandler> m_handler;
    QByteArray m_token;
};

FuzzServer *fuzzServer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startQt(argc, argv);
    fuzzServer = new FuzzServer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = fuzz::toBytes(data, size);
    input.replace("$TOKEN", fuzzServer->token());
    const qsizetype headEnd = findHeadEnd(input);
    if (headEnd < 0)
        return 0;
    HttpRequestHead head;
    if (parseRequestHead(QByteArrayView(input).first(headEnd), head).status)
        return 0;

    const std::optional<HttpReply> reply = fuzzServer->answer(head, QByteArrayView(input).sliced(headEnd));
    if (!reply)
        return 0;
    fuzz::require(reply->status >= 200 && reply->status < 600, "a real HTTP status");
    fuzz::require(reply->status < 500, "no request makes the server fail");
    fuzz::require(!reply->body.contains(fuzzServer->token()), "the session token is never echoed");
    return 0;
}
