/*
 * Serves the server's HTTP API. admit() runs first, on the request head alone: it checks the path,
 * method and declared body size, and for signed-in endpoints resolves the bearer session to an
 * account, before any body is read. route() then sends the request to its endpoint. Slow work
 * (password hashing, packing book lists, AI calls) is handed to the shared thread pools, the
 * store's writer or the broker. Those paths return HttpReply::later() and answer through a
 * DeferredReply. Every collaborator is reached through the copied ServerShared and the owned
 * store.
 */
#include "server/ApiHandler.h"

#include "core/BookJson.h"
#include "core/JsonLookup.h"
#include "server/BookListBody.h"
#include "server/BookReplyCache.h"
#include "server/BookVersions.h"
#include "server/Credentials.h"
#include "server/ImagePart.h"
#include "server/LoginThrottle.h"
#include "server/OfflineLessonReader.h"
#include "server/PackedBookList.h"
#include "server/PupilVocabulary.h"
#include "server/RegistrationPage.h"
#include "server/RequestLog.h"
#include "server/StoreWriter.h"
#include "server/UpstreamBroker.h"
#include "server/WorkPool.h"
#include "server/WordEngine.h"
#include "server/WordPrompt.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace bw::server {

namespace {

// Request limits. Chars may hold at most 1000 entries, Y-ForceLimit is clamped to 1 << 20 =
// 1,048,576 tokens, and requests that need no session may send at most 64 × 1024 = 65,536 body
// bytes.
constexpr int kMaxWordCharacters = 1000;
constexpr int kMaxOutputTokens = 1 << 20;
constexpr qint64 kMaxAnonymousBodyBytes = 64 * 1024;

const QString kExpiredMessage = QStringLiteral("登录信息已过期，请重新登录");
const QString kWrongLoginMessage = QStringLiteral("用户名或密码错误");
const QString kUnavailableMessage = QStringLiteral("所选服务不可用");
// Both name the chosen service, so that a client takes them for a problem
// with its model choice.
const QString kReaderCannotMakeWords =
    QStringLiteral("所选服务“本地识别”只能读取课本照片，不能组词，请在设置中重新选择组词模型");
const QString kDictionaryCannotChat =
    QStringLiteral("所选服务“本地词典”只能组词，不能对话或识别图片，请在设置中重新选择模型");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

HttpReply badRequest(const QString &message)
{
    return errorReply(400, message);
}

HttpReply methodNotAllowed()
{
    return errorReply(405, QStringLiteral("不支持此请求方法"));
}

// The body as a JSON object, or the 400 reply explaining why it is not one.
bool readObject(const QByteArray &body, QJsonObject &object, HttpReply &refusal)
{
    // Two separate refusals: text that fails to parse, and valid JSON that is not an object. For
    // example, "[1]" parses cleanly but fails the second test.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        refusal = badRequest(QStringLiteral("请求内容不是有效的 JSON"));
        return false;
    }
    if (!document.isObject()) {
        refusal = badRequest(QStringLiteral("请求内容必须是 JSON 对象"));
        return false;
    }
    object = document.object();
    return true;
}

QString headerText(const HttpRequestData &request, const QByteArray &name)
{
    // Header values are percent-decoded before trimming, so a header can carry non-ASCII service,
    // model or user names in percent-encoded form.
    return QUrl::fromPercentEncoding(request.header(name)).trimmed();
}

// The AI reply body of the word and chat endpoints: {"Success": …, "Message": …}.
HttpReply aiReply(bool success, const QString &message)
{
    return okReply(QJsonObject{{QStringLiteral("Success"), success},
                               {QStringLiteral("Message"), message}});
}

// The log gets the error's message and detail, while the client sees only a generic 500 message.
// reply.user records which account the failure belongs to.
HttpReply storageFailureReply(RequestLog &log, const AppError &error, const QString &user)
{
    log.error(QStringLiteral("%1 (%2)").arg(error.message, error.detail));
    HttpReply reply = errorReply(500, QStringLiteral("服务器内部错误，请稍后重试"));
    reply.user = user;
    return reply;
}

// Sent when a thread pool refuses a task. Retry-After asks the client to try again in 2 seconds.
HttpReply busyReply(const QString &user)
{
    HttpReply reply = errorReply(503, QStringLiteral("服务器繁忙，请稍后再试"));
    reply.addHeader("Retry-After", "2");
    reply.user = user;
    return reply;
}

// Whether the client takes gzip: "gzip" (or "*") listed without q=0.
bool acceptsGzip(const QByteArray &acceptEncoding)
{
    bool any = false;
    for (const QByteArray &item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        bool refused = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed().toLower();
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() <= 0)
                refused = true;
        }
        if (coding == "gzip" || coding == "x-gzip")
            return !refused;
        if (coding == "*")
            any = !refused;
    }
    return any;
}

bool matchesEntityTag(const QByteArray &ifNoneMatch, const QByteArray &entityTag)
{
    // Each comma-separated tag is compared after trimming. "*" matches any list, and a weak "W/"
    // prefix is dropped, so a weak tag matches the same strong tag.
    for (const QByteArray &item : ifNoneMatch.split(',')) {
        QByteArray tag = item.trimmed();
        if (tag == "*")
            return true;
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == entityTag)
            return true;
    }
    return false;
}

bool usesDictionary(const HttpRequestData &request)
{
    // With neither header set the dictionary is used. Each header, when present, must name the
    // dictionary's service or model exactly.
    const QString service = headerText(request, "y-servicename");
    const QString model = headerText(request, "y-model");
    return (service.isEmpty() || service == kDictionaryService)
           && (model.isEmpty() || model == kDictionaryModel);
}

bool usesOfflineRecognition(const HttpRequestData &request)
{
    // Unlike the dictionary, offline recognition needs the service to be named explicitly. Only
    // the model name may be left out.
    const QString model = headerText(request, "y-model");
    return headerText(request, "y-servicename") == kOcrService && (model.isEmpty() || model == kOcrModel);
}

// "Y-ForceLimit": the most tokens the answer may take; 0 when not given.
int outputLimit(const HttpRequestData &request)
{
    // Text that does not parse reads as 0 through toInt, negative values become 0, and anything
    // above kMaxOutputTokens is cut down to it.
    const int limit = request.header("y-forcelimit").trimmed().toInt();
    return std::clamp(limit, 0, kMaxOutputTokens);
}

// Sends an engine's answer as the reply of a request answered later.
AnswerCallback replyLater(const HttpRequestData &request)
{
    // The deferred reply and the user are captured by value, so the callback still works after the
    // handler has returned. Per AiAnswer.h it is called once, on the thread where the engine
    // finished.
    return [later = request.deferReply(), user = request.user](const AiAnswer &answer) {
        HttpReply reply = aiReply(answer.success, answer.message);
        reply.user = user;
        later.send(reply);
    };
}

} // namespace

// The handler owns its store. The ServerShared bundle is copied in.
ApiHandler::ApiHandler(const ServerShared &shared, std::unique_ptr<IServerStore> store)
    : m_shared(shared), m_store(std::move(store))
{
}

HttpReply ApiHandler::handle(const HttpRequestData &request)
{
    // Any std::exception thrown while routing is logged and turned into a generic 500, so one
    // request's failure ends with a reply instead of an unwound handler.
    try {
        return route(request);
    } catch (const std::exception &e) {
        m_shared.log->error(QStringLiteral("未处理的异常：%1").arg(QString::fromLocal8Bit(e.what())));
        return errorReply(500, QStringLiteral("服务器内部错误，请稍后重试"));
    }
}

ApiHandler::Endpoint ApiHandler::endpointFor(const QString &path)
{
    // Built once, on first use. The path is lowercased before the lookup, so "/Login/V2" finds the
    // login endpoint. Any other path gives Endpoint::Unknown.
    static const QHash<QString, Endpoint> endpoints{
        {QStringLiteral("/health"), Endpoint::Health},
        {QStringLiteral("/service/registernow"), Endpoint::Registration},
        {QStringLiteral("/login/v2"), Endpoint::Login},
        {QStringLiteral("/scrivo/getbooks"), Endpoint::GetBooks},
        {QStringLiteral("/scrivo/savebook"), Endpoint::SaveBook},
        {QStringLiteral("/scrivo/bookhistory"), Endpoint::BookHistory},
        {QStringLiteral("/scrivo/bookversion"), Endpoint::BookVersion},
        {QStringLiteral("/scrivo/restorebooks"), Endpoint::RestoreBooks},
        {QStringLiteral("/ai/v2/getservicemodel"), Endpoint::ServiceModels},
        {QStringLiteral("/ai/v2/chat"), Endpoint::Chat},
        {QStringLiteral("/ai/v2/scrivowords"), Endpoint::Words},
    };
    return endpoints.value(path.toLower(), Endpoint::Unknown);
}

bool ApiHandler::methodAllowed(Endpoint endpoint, const QByteArray &method)
{
    const bool get = method == "GET";
    const bool post = method == "POST";
    // Health takes only GET. The four read-like endpoints take GET or POST, and every other
    // endpoint takes only POST.
    switch (endpoint) {
    case Endpoint::Health:
        return get;
    case Endpoint::Registration:
    case Endpoint::GetBooks:
    case Endpoint::BookHistory:
    case Endpoint::ServiceModels:
        return get || post;
    default:
        return post;
    }
}

// The checks run in a fixed order: an unknown path gets 404 before the method is looked at, and a
// wrong method gets 405 before the size is. A Content-Length over the limit gets 413 before any
// token is checked, so an oversized request without a session is refused on size alone.
Admission ApiHandler::admit(const HttpRequestHead &head, const QString &)
{
    const Endpoint endpoint = endpointFor(head.path);
    if (endpoint == Endpoint::Unknown)
        return Admission::refuse(errorReply(404, QStringLiteral("接口不存在")));
    if (!methodAllowed(endpoint, head.method))
        return Admission::refuse(methodNotAllowed());
    const bool signedIn = endpoint != Endpoint::Health && endpoint != Endpoint::Registration
                          && endpoint != Endpoint::Login;
    // Anyone may send a login or a registration: their bodies stay small.
    const qint64 maxBody = signedIn ? m_shared.config.maxBodyBytes : kMaxAnonymousBodyBytes;
    if (head.contentLength > maxBody)
        return Admission::refuse(errorReply(413, QStringLiteral("提交的内容太大")));
    if (!signedIn)
        return Admission::admit(maxBody);
    // Only signed-in endpoints reach this step. An empty user means authentication failed, and the
    // refusal it built is sent as it stands.
    const Caller caller = authenticate(head.headers);
    if (caller.user.isEmpty())
        return Admission::refuse(caller.refusal);
    return Admission::admit(maxBody, caller.user);
}

HttpReply ApiHandler::route(const HttpRequestData &request)
{
    const Endpoint endpoint = endpointFor(request.path);
    if (endpoint == Endpoint::Health)
        return health();
    if (endpoint == Endpoint::Registration)
        return registrationPage(request, m_shared);
    if (endpoint == Endpoint::Login)
        return login(request);
    // Authenticated routes were admitted with the account of their session.
    if (request.user.isEmpty())
        return errorReply(401, kExpiredMessage);

    // Each endpoint's reply is tagged with the account after the switch. The default branch
    // returns directly, untagged.
    HttpReply reply;
    switch (endpoint) {
    case Endpoint::GetBooks: reply = getBooks(request, request.user); break;
    case Endpoint::SaveBook: reply = saveBooks(request, request.user); break;
    case Endpoint::BookHistory: reply = bookHistory(*m_store, request.user, *m_shared.log); break;
    case Endpoint::BookVersion: reply = bookVersion(request, *m_store, *m_shared.log); break;
    case Endpoint::RestoreBooks: reply = restoreBooks(request, m_shared); break;
    case Endpoint::ServiceModels: reply = serviceModels(); break;
    case Endpoint::Chat: reply = chat(request); break;
    case Endpoint::Words: reply = scrivoWords(request); break;
    default: return errorReply(404, QStringLiteral("接口不存在"));
    }
    reply.user = request.user;
    return reply;
}

// Fills either caller.user or caller.refusal. The scheme test compares the first seven bytes,
// lowercased, with "bearer ", so "Bearer abc" passes, while "Bearer" with nothing after it leaves
// an empty token and gets 401.
ApiHandler::Caller ApiHandler::authenticate(const QHash<QByteArray, QByteArray> &headers)
{
    Caller caller;
    const QByteArray authorization = headers.value("authorization").trimmed();
    const QByteArray scheme = authorization.left(7).toLower();
    const QByteArray token = authorization.mid(7).trimmed();
    if (scheme != "bearer " || token.isEmpty() || token.size() > 512) {
        caller.refusal = errorReply(401, kExpiredMessage);
        caller.refusal.addHeader("WWW-Authenticate", "Bearer");
        return caller;
    }
    // The store is asked about the token's hash, never the token itself. A NotFound answer means
    // an unknown or expired session and gets 401 with invalid_token. Any other store error becomes
    // a 500.
    const auto session = m_store->sessionUser(sessionTokenHash(QString::fromLatin1(token)), nowMs());
    if (!session.ok) {
        if (session.error.kind != ErrorKind::NotFound) {
            caller.refusal = storageFailure(session.error);
            return caller;
        }
        caller.refusal = errorReply(401, kExpiredMessage);
        caller.refusal.addHeader("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        return caller;
    }
    // Y-UserName is optional. When it is present it must name the session's own account. A
    // mismatch gets 403, and the reply still records the session's account.
    const QString claimed = QUrl::fromPercentEncoding(headers.value("y-username")).trimmed();
    if (!claimed.isEmpty() && claimed != session.value) {
        caller.refusal = errorReply(403, QStringLiteral("无权访问其他账号的数据"));
        caller.refusal.user = session.value;
        return caller;
    }
    caller.user = session.value;
    return caller;
}

// For load balancers and monitoring: 200 while this server's database
// answers, 503 while it does not. Asked anew every time, so it follows the
// database as it goes away and comes back.
HttpReply ApiHandler::health()
{
    const Result<void> database = m_store->checkAvailable();
    HttpReply reply;
    if (database.ok) {
        reply = okReply(QJsonObject{{QStringLiteral("database"), QStringLiteral("ok")}});
    } else {
        m_shared.log->error(QStringLiteral("%1 (%2)").arg(database.error.message, database.error.detail));
        reply = errorReply(503, QStringLiteral("数据库暂时不可用"));
        reply.addHeader("Retry-After", "5");
    }
    // Set on both the 200 and the 503, so no cache keeps an old health answer.
    reply.addHeader("Cache-Control", "no-store");
    return reply;
}

// Checks the body and the throttle on this thread. It then hands hashing to the hashing pool, and
// the write of the failure or the new session to the store's writer. The reply is sent from the
// writer's callback.
HttpReply ApiHandler::login(const HttpRequestData &request)
{
    QJsonObject body;
    HttpReply refusal;
    if (!readObject(request.body, body, refusal))
        return refusal;
    const QJsonValue nameValue = findValue(body, {QStringLiteral("UserName")});
    const QJsonValue passwordValue = findValue(body, {QStringLiteral("Password")});
    // Station may be absent, null or text. It is checked only for shape and not used further here.
    const QJsonValue stationValue = findValue(body, {QStringLiteral("Station")});
    if (!nameValue.isString() || !passwordValue.isString()
        || !(stationValue.isUndefined() || stationValue.isString() || stationValue.isNull())) {
        return badRequest(QStringLiteral("登录请求格式不正确（UserName 和 Password 必须是文本）"));
    }
    const QString name = nameValue.toString().trimmed();
    const QString digest = passwordValue.toString();
    if (name.isEmpty() || digest.isEmpty())
        return badRequest(QStringLiteral("用户名和密码不能为空"));
    // A name or password over the length limits gets the same wording as a wrong login, without
    // any hashing and without being counted as a failure.
    if (name.size() > kMaxUserNameLength || digest.size() > kMaxPasswordLength) {
        HttpReply reply = badRequest(kWrongLoginMessage);
        reply.user = name;
        return reply;
    }

    const auto wait = m_shared.throttle->retryAfterMs(*m_store, name, request.remoteAddress, nowMs());
    if (!wait.ok)
        return storageFailure(wait.error, name);
    if (wait.value > 0) {
        // The wait is rounded up to whole seconds, so 1500 ms becomes (1500 + 999) / 1000 = 2
        // seconds. The message and Retry-After both use that figure.
        const qint64 seconds = (wait.value + 999) / 1000;
        HttpReply reply = errorReply(
            429, QStringLiteral("登录失败次数过多，请 %1 秒后再试").arg(seconds));
        reply.addHeader("Retry-After", QByteArray::number(seconds));
        reply.user = name;
        return reply;
    }

    const auto user = m_store->findUser(name);
    // NotFound is kept rather than refused, so an unknown name goes on through the same hashing
    // path as a known one.
    if (!user.ok && user.error.kind != ErrorKind::NotFound)
        return storageFailure(user.error, name);

    // Hashing takes a fifth of a second and 64 MB: it runs on its own
    // threads, and the session is written by the store's writer.
    const DeferredReply later = request.deferReply();
    // Everything the task needs is copied into the lambda, because the task runs after this
    // handler and the request have gone.
    const ServerShared shared = m_shared;
    const QString address = request.remoteAddress;
    const bool queued = shared.hashing->tryRun([later, shared, user, name, digest, address] {
        bool verified = false;
        if (user.ok)
            verified = verifyPasswordDigest(user.value.passwordHash, digest);
        else
            verifyAgainstDummy(digest); // an unknown name takes as long as a wrong password
        const qint64 now = nowMs();
        if (!verified) {
            // The answer waits until the failure counts.
            shared.writer->submit<bool>(
                [throttle = shared.throttle, name, address, now](IServerStore &store) {
                    const auto recorded = throttle->recordFailure(store, name, address, now);
                    return recorded.ok ? Result<bool>::success(true) : Result<bool>::failure(recorded.error);
                },
                [later, name, log = shared.log](Result<bool> recorded) {
                    if (!recorded.ok)
                        log->error(recorded.error.detail);
                    HttpReply reply = badRequest(kWrongLoginMessage);
                    reply.user = name;
                    later.send(reply);
                });
            return;
        }
        // tokenLifetimeSeconds is turned into milliseconds. A lifetime of 3600 s, for example,
        // gives now + 3,600,000.
        const qint64 expiresAt = now + shared.config.tokenLifetimeSeconds * 1000;
        // Only the token's hash goes into the store. The token itself goes out once, in the reply.
        const QString token = newSessionToken();
        const QString account = user.value.name;
        shared.writer->submit<bool>(
            [token, account, name, expiresAt, now, throttle = shared.throttle, log = shared.log](IServerStore &store) {
                // A failure to purge old sessions or to clear the throttle is only logged. Only a
                // failed addSession makes the login fail.
                if (const auto purged = store.purgeExpiredSessions(now); !purged.ok)
                    log->error(purged.error.detail);
                if (const auto forgotten = throttle->recordSuccess(store, name); !forgotten.ok)
                    log->error(forgotten.error.detail);
                const auto added = store.addSession(sessionTokenHash(token), account, expiresAt, now);
                return added.ok ? Result<bool>::success(true) : Result<bool>::failure(added.error);
            },
            [later, token, account, expiresAt, log = shared.log](Result<bool> added) {
                if (!added.ok) {
                    later.send(storageFailureReply(*log, added.error, account));
                    return;
                }
                // The expiry is sent as ISO 8601 text in UTC.
                const QString expireTime =
                    QDateTime::fromMSecsSinceEpoch(expiresAt, Qt::UTC).toString(Qt::ISODate);
                HttpReply reply = okReply(QJsonObject{{QStringLiteral("token"), token},
                                                      {QStringLiteral("userName"), account},
                                                      {QStringLiteral("expireTime"), expireTime}},
                                          QStringLiteral("登录成功"));
                reply.user = account;
                later.send(reply);
            });
    });
    if (!queued)
        return busyReply(name);
    return HttpReply::later();
}

HttpReply ApiHandler::getBooks(const HttpRequestData &request, const QString &user)
{
    // The store says which version is current (a change made by the command
    // line or another server shows at once); the ready reply of that version
    // goes out as it is.
    const auto stamp = m_store->currentStamp(user);
    if (!stamp.ok)
        return storageFailure(stamp.error, user);
    std::shared_ptr<const BookReply> ready = m_shared.replies->find(user, stamp.value);
    // When the store's stamp says version 0 (no list saved yet), the empty reply is used at once,
    // without reading the stored list.
    if (!ready && stamp.value.version == 0)
        ready = BookReply::none();
    if (!ready) {
        const auto stored = m_store->currentStored(user);
        if (!stored.ok)
            return storageFailure(stored.error, user);
        // Version 0 is checked again here, because the stored row can differ from the stamp read
        // just before it.
        ready = stored.value.version == 0 ? BookReply::none()
                                          : BookReply::forList(stored.value.version, stored.value.packed);
        m_shared.replies->put(user, ready);
    }

    HttpReply reply;
    // The headers are set before the If-None-Match test, so a 304 reply also carries the ETag and
    // cache rules.
    reply.addHeader("ETag", ready->entityTag);
    reply.addHeader("Vary", "Accept-Encoding");
    reply.addHeader("Cache-Control", "private, no-cache");
    if (matchesEntityTag(request.header("if-none-match"), ready->entityTag)) {
        reply.status = 304;
        return reply;
    }
    // The cached reply supplies both a gzip body and a plain one. The Accept-Encoding header picks
    // which one is sent.
    if (acceptsGzip(request.header("accept-encoding"))) {
        reply.body = ready->gzip();
        reply.addHeader("Content-Encoding", "gzip");
    } else {
        reply.body = ready->plain();
    }
    return reply;
}

HttpReply ApiHandler::saveBooks(const HttpRequestData &request, const QString &user)
{
    // Checking and packing a large list takes milliseconds: it runs on the
    // list threads, the write on the store's writer, together with whatever
    // other accounts are saving at the same moment.
    const DeferredReply later = request.deferReply();
    const ServerShared shared = m_shared;
    const QByteArray body = request.body;
    const qint64 now = nowMs();
    // With If-Match the save only goes through while the list is still the
    // one the client started from.
    const QList<QByteArray> expected = ifMatchTags(request);
    const BookVersionNote note = noteOfRequest(request, 0);
    // A body that fails bookListFromBody gets a 400 from the list thread and never reaches the
    // writer.
    const bool queued = shared.lists->tryRun([later, shared, body, user, now, expected, note] {
        const auto list = bookListFromBody(body);
        if (!list.ok) {
            HttpReply refused = badRequest(list.error.message);
            refused.user = user;
            later.send(refused);
            return;
        }
        const PackedBookList packed = packBookList(list.value.text());
        // The reply is built before the save with version 0. Its version is set from the store's
        // answer only once the write has succeeded.
        const std::shared_ptr<BookReply> ready = BookReply::forList(0, packed);
        BookVersionNote counted = note;
        counted.bookCount = int(list.value.bookCount);
        shared.writer->submit<qint64>(
            [user, packed, expected, counted, now, keep = shared.config.historyVersions](IServerStore &store) {
                return store.replaceBooksNoted(user, packed, expected, counted, now, keep);
            },
            [later, user, shared, ready](Result<qint64> saved) {
                if (!saved.ok) {
                    // A Conflict means the If-Match tags no longer match the stored list, and it
                    // gets the precondition-failed reply. Any other error becomes a logged 500.
                    later.send(saved.error.kind == ErrorKind::Conflict
                                   ? preconditionFailed(user)
                                   : storageFailureReply(*shared.log, saved.error, user));
                    return;
                }
                ready->version = saved.value;
                // The new reply is put in the account's reply cache as soon as the save succeeds,
                // and the same ETag is sent back to the saver.
                shared.replies->put(user, ready);
                HttpReply reply = okReply(true, QStringLiteral("保存成功"));
                reply.addHeader("ETag", ready->entityTag);
                reply.user = user;
                later.send(reply);
            });
    });
    if (!queued)
        return busyReply(user);
    return HttpReply::later();
}

HttpReply ApiHandler::serviceModels()
{
    // "jobs" says what each model is offered for, so that a client lists the
    // page reader only for reading pages and the dictionary only for words.
    const auto model = [](const QString &name, const QString &showName, double priceRate, bool isViewer,
                          const QStringList &jobs) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("showName"), showName},
                           {QStringLiteral("priceRate"), priceRate},
                           {QStringLiteral("isViewer"), isViewer},
                           {QStringLiteral("jobs"), QJsonArray::fromStringList(jobs)}};
    };
    // The dictionary is always listed first. Offline recognition is listed only when a lesson
    // reader exists. Each configured model is offered for words and chat, with lesson OCR added
    // for viewer models. Both local models are listed with a price rate of 0.
    QJsonArray services;
    services.append(QJsonObject{
        {QStringLiteral("name"), kDictionaryService},
        {QStringLiteral("modelInfos"),
         QJsonArray{model(kDictionaryModel, QStringLiteral("本地常用词词典"), 0, false, {kWordsJob})}}});
    if (m_shared.lessonReader) {
        services.append(QJsonObject{
            {QStringLiteral("name"), kOcrService},
            {QStringLiteral("modelInfos"),
             QJsonArray{model(kOcrModel, QStringLiteral("本地文字识别（离线）"), 0, true, {kLessonOcrJob})}}});
    }
    for (const ServiceConfig &service : m_shared.config.services) {
        QJsonArray models;
        for (const ModelConfig &m : service.models) {
            QStringList jobs{kWordsJob, kChatJob};
            if (m.isViewer)
                jobs.append(kLessonOcrJob);
            models.append(model(m.name, m.showName, m.priceRate, m.isViewer, jobs));
        }
        services.append(QJsonObject{{QStringLiteral("name"), service.name},
                                    {QStringLiteral("modelInfos"), models}});
    }
    return okReply(services);
}

HttpReply ApiHandler::chat(const HttpRequestData &request)
{
    QJsonObject body;
    HttpReply refusal;
    if (!readObject(request.body, body, refusal))
        return refusal;
    const auto messages = chatMessagesFromBody(body);
    if (!messages.ok)
        return badRequest(messages.error.message);
    // Offline reading needs both a lesson reader and headers naming the OCR service. Without a
    // reader, such a request goes upstream and is answered there as an unavailable service unless
    // the configuration names it.
    if (m_shared.lessonReader && usesOfflineRecognition(request))
        return readLessonOffline(request, messages.value);
    return askUpstream(request, messages.value);
}

HttpReply ApiHandler::readLessonOffline(const HttpRequestData &request, const QList<ChatMessage> &messages)
{
    // A message without usable pictures gets a 400 here. Otherwise the reader answers later
    // through the deferred reply.
    auto pictures = OfflineLessonReader::picturesOf(messages);
    if (!pictures.ok)
        return badRequest(pictures.error.message);
    m_shared.lessonReader->read(std::move(pictures.value), replyLater(request));
    return HttpReply::later();
}

// The configured service and model a request names; an empty model name
// means the service's first model. Null when there is no such pair.
const ModelConfig *ApiHandler::upstreamModel(const HttpRequestData &request, const ServiceConfig *&service) const
{
    // The service is also returned through the reference parameter, so the caller can pass both
    // the service and the model on to the broker.
    service = m_shared.config.service(headerText(request, "y-servicename"));
    if (!service || service->models.isEmpty())
        return nullptr;
    const QString model = headerText(request, "y-model");
    return model.isEmpty() ? &service->models.first() : service->model(model);
}

HttpReply ApiHandler::askUpstream(const HttpRequestData &request, const QList<ChatMessage> &messages)
{
    const ServiceConfig *service = nullptr;
    const ModelConfig *model = upstreamModel(request, service);
    if (!model) {
        // A request that names the dictionary gets a message saying the dictionary cannot chat.
        // Any other unknown pair gets the generic unavailable message. Both are sent as Success
        // false.
        const bool dictionary = headerText(request, "y-servicename") == kDictionaryService;
        return aiReply(false, dictionary ? kDictionaryCannotChat : kUnavailableMessage);
    }
    // Pictures are decoded before the model check, so broken picture data gets a 400 even when the
    // model could read images.
    const auto pictures = decodeChatPictures(messages);
    if (!pictures.ok)
        return badRequest(pictures.error.message);
    if (!pictures.value.isEmpty() && !model->isViewer)
        return aiReply(false, QStringLiteral("模型“%1”不能识别图片，请选择识图模型").arg(model->name));
    m_shared.broker->chat(*service, model->name, messages, outputLimit(request), replyLater(request));
    return HttpReply::later();
}

HttpReply ApiHandler::scrivoWords(const HttpRequestData &request)
{
    // Answers a word request. The body is checked first: Chars must be an array of text, Context
    // may be absent, null or text, and the array may hold at most 1000 entries. An absent or null
    // Context becomes empty text through toString.
    QJsonObject body;
    HttpReply refusal;
    if (!readObject(request.body, body, refusal))
        return refusal;
    const QJsonValue charsValue = findValue(body, {QStringLiteral("Chars")});
    const QJsonValue contextValue = findValue(body, {QStringLiteral("Context")});
    const QString charsProblem = QStringLiteral("请求缺少要组词的字（Chars 必须是文本数组）");
    if (!charsValue.isArray())
        return badRequest(charsProblem);
    if (!(contextValue.isUndefined() || contextValue.isNull() || contextValue.isString()))
        return badRequest(QStringLiteral("上下文（Context）必须是文本"));
    const QJsonArray charsArray = charsValue.toArray();
    if (charsArray.size() > kMaxWordCharacters)
        return badRequest(QStringLiteral("一次最多为 %1 个字组词").arg(kMaxWordCharacters));
    QStringList characters;
    for (const QJsonValue &c : charsArray) {
        if (!c.isString())
            return badRequest(charsProblem);
        characters.append(c.toString());
    }
    // The dictionary path runs synchronously on this thread. It reads the account's stored books
    // to judge the pupil's vocabulary and returns the engine's JSON as the Message text.
    if (usesDictionary(request)) {
        const PupilVocabulary pupil = pupilVocabulary(contextValue.toString(), accountBooks(request.user), *m_shared.words);
        const QByteArray text = m_shared.words->wordBankJson(characters, pupil);
        return aiReply(true, QString::fromUtf8(text));
    }
    const ServiceConfig *service = nullptr;
    if (!upstreamModel(request, service)) {
        const bool reader = headerText(request, "y-servicename") == kOcrService;
        return aiReply(false, reader ? kReaderCannotMakeWords : kUnavailableMessage);
    }
    // The engine filters the entries down to the characters it will ask about. If none are left,
    // an empty word list is returned as a success without calling upstream.
    const QList<QChar> asked = WordEngine::requestedCharacters(characters);
    if (asked.isEmpty())
        return aiReply(true, QStringLiteral(R"({"词语":[]})"));
    return askUpstream(request, wordRequestMessages(contextValue.toString(), asked));
}

// Returns an empty list on every failure, so word making goes ahead without the books. A store
// error is logged, while an unpack or parse failure is dropped silently.
QList<Book> ApiHandler::accountBooks(const QString &user)
{
    // Words are still made without the books; the failure is only logged.
    const auto stored = m_store->currentStored(user);
    if (!stored.ok) {
        m_shared.log->error(QStringLiteral("%1 (%2)").arg(stored.error.message, stored.error.detail));
        return {};
    }
    if (stored.value.version == 0)
        return {};
    const auto text = unpackBookList(stored.value.packed);
    if (!text.ok)
        return {};
    const auto books = booksFromServerJson(text.value);
    return books.ok ? books.value : QList<Book>();
}

// The member form of storageFailureReply, writing to the shared log.
HttpReply ApiHandler::storageFailure(const AppError &error, const QString &user)
{
    return storageFailureReply(*m_shared.log, error, user);
}

} // namespace bw::server
