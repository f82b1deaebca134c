/*
 * Sends JSON requests to the server and resolves each QNetworkReply into exactly one
 * Result<QByteArray> for its handler. getJson() and postJson() build the request with the session
 * headers; trackReply() records the reply with a timeout timer in m_pending, and finishReply()
 * classifies the outcome and clears that record before calling the handler. The public calls wrap
 * their callbacks with the reply readers from the endpoint files. m_pendingImageChats marks image
 * chats so they can be aborted on their own. m_chatService and m_chatModel hold the model chat()
 * asks for; they change after a model-selection failure and are cleared when the session or base
 * URL changes.
 */
#include "ApiClient.h"

#include "core/BookJson.h"
#include "net/AccountEndpoints.h"
#include "net/AiEndpoints.h"
#include "net/ReplyEnvelope.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace bw {

namespace {

// The timer sets this on the reply before aborting it, so finishReply() can tell a timeout from
// any other abort, since both end in OperationCanceledError.
const char *const kTimedOutProperty = "timedOut";

QByteArray decimal(int number)
{
    return QByteArray::number(number);
}

// "Y-ServiceName" and "Y-Model" for the names that are not empty.
void addModelHeaders(HeaderList &headers, const QString &service, const QString &model)
{
    if (!service.isEmpty())
        headers.append({QByteArrayLiteral("Y-ServiceName"), percentEncodedHeader(service)});
    if (!model.isEmpty())
        headers.append({QByteArrayLiteral("Y-Model"), percentEncodedHeader(model)});
}

bool isRefusedRedirect(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::InsecureRedirectError
        || error == QNetworkReply::TooManyRedirectsError;
}

} // namespace

// Non-ASCII names such as user names are sent as percent-encoded bytes; a space, for example,
// becomes "%20".
QByteArray percentEncodedHeader(const QString &value)
{
    // QUrl leaves exactly the unreserved characters A–Z a–z 0–9 - . _ ~ alone.
    return QUrl::toPercentEncoding(value);
}

ApiClient::ApiClient(const QString &baseUrl, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // The network stack's default follows redirects to other hosts and ports
    // and sends the bearer token along. Only redirects within the server's
    // own origin are followed.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    setBaseUrl(baseUrl);
}

ApiClient::~ApiClient()
{
    // The maps are emptied before the aborts, and each reply is disconnected from this object, so
    // no handler runs while the client is being destroyed.
    const QList<QNetworkReply *> replies = m_pending.keys();
    m_pending.clear();
    m_pendingImageChats.clear();
    for (QNetworkReply *reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void ApiClient::setSession(const Session &session)
{
    // The chosen model belongs to one login: a new token or user name forgets it, while a change
    // of station alone keeps it.
    if (session.token != m_session.token || session.userName != m_session.userName)
        clearChatModel();
    m_session = session;
}

void ApiClient::setBaseUrl(const QString &url)
{
    clearChatModel();
    m_baseUrl = url.trimmed();
    // A trailing slash is added so plain concatenation gives a path under the base: a base ending
    // in "api" becomes "api/", and the login path then reads "api/Login/v2". An empty base stays
    // empty.
    if (!m_baseUrl.isEmpty() && !m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.append(QLatin1Char('/'));
}

QString ApiClient::baseUrl() const
{
    return m_baseUrl;
}

void ApiClient::clearChatModel()
{
    m_chatService.clear();
    m_chatModel.clear();
}

QNetworkRequest ApiClient::buildRequest(const QString &path, const HeaderList &extraHeaders) const
{
    QNetworkRequest request(QUrl(m_baseUrl + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Identity headers go out only with a token. The token is sent as raw UTF-8, while the user
    // name and station are percent-encoded.
    if (!m_session.token.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Bearer ") + m_session.token.toUtf8());
        request.setRawHeader(QByteArrayLiteral("Y-Username"),
                             percentEncodedHeader(m_session.userName));
        request.setRawHeader(QByteArrayLiteral("Y-Station"), percentEncodedHeader(m_session.station));
    }
    // Extra headers are set last, so one with the same name replaces a default such as Accept.
    for (const auto &[name, value] : extraHeaders)
        request.setRawHeader(name, value);
    return request;
}

void ApiClient::getJson(const QString &path, int limitMs, ReplyHandler handler)
{
    QNetworkReply *reply = m_network->get(buildRequest(path));
    trackReply(reply, limitMs, std::move(handler), false);
}

void ApiClient::postJson(const QString &path, const QJsonObject &body,
                         const HeaderList &extraHeaders, int limitMs, ReplyHandler handler)
{
    QNetworkReply *reply = m_network->post(buildRequest(path, extraHeaders),
                                           QJsonDocument(body).toJson(QJsonDocument::Compact));
    trackReply(reply, limitMs, std::move(handler), false);
}

void ApiClient::trackReply(QNetworkReply *reply, int limitMs, ReplyHandler handler,
                           bool isImageChat)
{
    // The timer is the reply's child, so it is deleted along with the reply.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    m_pending.insert(reply, PendingReply{std::move(handler), timer});
    if (isImageChat)
        m_pendingImageChats.insert(reply);

    // The reply is the context, so the lambda cannot run once the reply has been deleted.
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishReply(reply); });
    // Runs for limitMs milliseconds; when it fires first, the abort makes the reply finish, and
    // finishReply() reports a timeout.
    timer->start(limitMs);

    // A reply that finished before we could listen (the network layer never
    // does this today) is completed from the event loop all the same.
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, [this, reply] { finishReply(reply); }, Qt::QueuedConnection);
}

void ApiClient::finishReply(QNetworkReply *reply)
{
    // Each request completes once, however often its reply reports in.
    const auto found = m_pending.find(reply);
    if (found == m_pending.end())
        return;
    // Copied before the erase, because the iterator is no longer valid afterwards.
    const PendingReply pending = found.value();
    m_pending.erase(found);
    m_pendingImageChats.remove(reply);
    // Stopped so a timeout cannot fire for a reply that has already completed.
    pending.timer->stop();

    const bool timedOut = reply->property(kTimedOutProperty).toBool();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    // A reply that is no longer open gives an empty body instead of a read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // deleteLater() is used because this usually runs inside the reply's own finished signal.
    reply->deleteLater();

    Result<QByteArray> result;
    // The timeout test comes first, because a timed-out reply also reports OperationCanceledError
    // and would otherwise read as cancelled.
    if (timedOut) {
        result = Result<QByteArray>::failure(
            {ErrorKind::Timeout, QStringLiteral("请求超时，请稍后重试")});
    } else if (networkError == QNetworkReply::OperationCanceledError) {
        result = Result<QByteArray>::failure({ErrorKind::Cancelled, QStringLiteral("请求已取消")});
    } else if (isRefusedRedirect(networkError)) {
        // A redirect we did not follow carries no answer; its body must not
        // pass for one.
        result = Result<QByteArray>::failure({ErrorKind::Server,
                                              QStringLiteral("服务器返回错误（HTTP %1）").arg(status),
                                              QString::number(status)});
    } else if (networkError == QNetworkReply::NoError || status != 0) {
        // Statuses below 400 succeed, and so does NoError with no status at all (0). At 400 and
        // above the envelope's message is used when present, so a 500 whose body carries a message
        // reports that text instead of the generic one.
        if (status < 400) {
            result = Result<QByteArray>::success(body);
        } else {
            const ReplyEnvelope envelope = parseEnvelope(body);
            const QString message = envelope.message.isEmpty()
                ? QStringLiteral("服务器返回错误（HTTP %1）").arg(status)
                : envelope.message;
            result = Result<QByteArray>::failure(
                {errorKindFor(message, status), message, QString::number(status)});
        }
    } else {
        // Reached only with an error and no HTTP status, meaning no answer came back.
        result = Result<QByteArray>::failure(
            {ErrorKind::Network, QStringLiteral("网络连接失败，请检查网络")});
    }
    // The handler runs after all bookkeeping, so a handler that starts or aborts requests sees the
    // maps already updated.
    pending.handler(std::move(result));
}

void ApiClient::abortImageRequests()
{
    // A snapshot is walked because an abort can finish a reply at once and remove it from the set;
    // the contains() check skips those.
    const QList<QNetworkReply *> snapshot = m_pendingImageChats.values();
    for (QNetworkReply *reply : snapshot) {
        if (m_pendingImageChats.contains(reply))
            reply->abort();
    }
}

void ApiClient::abortAll()
{
    // Same pattern as abortImageRequests(), over every tracked reply.
    const QList<QNetworkReply *> snapshot = m_pending.keys();
    for (QNetworkReply *reply : snapshot) {
        if (m_pending.contains(reply))
            reply->abort();
    }
}

// --- Account and books ---------------------------------------------------------

void ApiClient::login(const QString &userName, const QString &password, const QString &station,
                      Callback<LoginInfo> callback)
{
    const QJsonObject body{{QStringLiteral("UserName"), userName},
                           {QStringLiteral("Password"), password},
                           {QStringLiteral("Station"), station}};
    // The station is captured so loginReply() can copy it into the result.
    postJson(kLoginPath, body, {}, kShortRequestLimitMs,
             [station, callback = std::move(callback)](Result<QByteArray> reply) {
                 callback(loginReply(reply, station));
             });
}

void ApiClient::getBooks(Callback<QByteArray> callback)
{
    getJson(kGetBooksPath, kShortRequestLimitMs,
            [callback = std::move(callback)](Result<QByteArray> reply) {
                callback(bookListReply(reply));
            });
}

void ApiClient::saveBooks(const QList<Book> &books, Callback<bool> callback)
{
    // Saving uses its own limit, kSaveRequestLimitMs, instead of the short one.
    postJson(kSaveBooksPath, booksToServerJson(books), {}, kSaveRequestLimitMs,
             [callback = std::move(callback)](Result<QByteArray> reply) {
                 callback(saveBooksReply(reply));
             });
}

// --- AI ------------------------------------------------------------------------

void ApiClient::getServiceModels(Callback<QList<ServiceModel>> callback)
{
    getJson(kServiceModelsPath, kShortRequestLimitMs,
            [callback = std::move(callback)](Result<QByteArray> reply) {
                callback(serviceModelsReply(reply));
            });
}

void ApiClient::generateWords(const QString &context, const QStringList &chars,
                              const QString &service, const QString &model,
                              Callback<QString> callback)
{
    // Word generation always sends these two fixed values, and the model headers only when names
    // are given.
    HeaderList headers{{QByteArrayLiteral("Y-ForceLimit"), decimal(4096)},
                       {QByteArrayLiteral("Y-ForceThink"), decimal(100)}};
    addModelHeaders(headers, service, model);
    postJson(kWordsPath, wordsBody(context, chars), headers, kAiRequestLimitMs,
             [callback = std::move(callback)](Result<QByteArray> reply) {
                 callback(chatReplyText(reply));
             });
}

void ApiClient::chatWithImages(const QString &systemPrompt, const QString &userPrompt,
                               const QStringList &images, const ChatOptions &options,
                               Callback<QString> callback)
{
    HeaderList headers;
    addModelHeaders(headers, options.service, options.model);
    // A zero or negative forceLimit omits its header, and a negative forceThink omits its header.
    if (options.forceLimit > 0)
        headers.append({QByteArrayLiteral("Y-ForceLimit"), decimal(options.forceLimit)});
    if (options.forceThink >= 0)
        headers.append({QByteArrayLiteral("Y-ForceThink"), decimal(options.forceThink)});
    // An empty path falls back to the standard chat path.
    const QString path = options.path.isEmpty() ? kChatPath : options.path;
    // A limit that is not positive would end the request at once (or never);
    // such options get the usual AI limit instead.
    const int limitMs = options.timeoutMs > 0 ? options.timeoutMs : kAiRequestLimitMs;

    QNetworkReply *reply = m_network->post(
        buildRequest(path, headers),
        QJsonDocument(chatBody(systemPrompt, userPrompt, images)).toJson(QJsonDocument::Compact));
    // The true flag records it as an image chat, so abortImageRequests() can stop it.
    trackReply(reply, limitMs,
               [callback = std::move(callback)](Result<QByteArray> result) {
                   callback(chatReplyText(result));
               },
               true);
}

void ApiClient::chat(const QString &systemPrompt, const QString &userPrompt,
                     Callback<QString> callback)
{
    // Only this first call may retry; the retry itself passes false.
    chatWithModel(systemPrompt, userPrompt, std::move(callback), true);
}

void ApiClient::chatWithModel(const QString &systemPrompt, const QString &userPrompt,
                              Callback<QString> callback, bool retry)
{
    HeaderList headers;
    // While no model has been chosen both names are empty, so no model headers are sent.
    addModelHeaders(headers, m_chatService, m_chatModel);
    postJson(kChatPath, chatBody(systemPrompt, userPrompt), headers, kAiRequestLimitMs,
             [this, systemPrompt, userPrompt, retry,
              callback = std::move(callback)](Result<QByteArray> reply) {
                 Result<QString> first = chatReplyText(reply);
                 // The reply is passed on as is when it succeeded, when this call is already the
                 // retry, or when the error does not blame the model.
                 if (first.ok || !retry || !isModelSelectionError(first.error)) {
                     callback(std::move(first));
                     return;
                 }
                 // If the catalogue fails or offers no fallback, the caller gets the original chat
                 // error, not the catalogue's.
                 getServiceModels([this, systemPrompt, userPrompt, callback,
                                   first](Result<QList<ServiceModel>> models) {
                     const std::optional<ServiceModel> fallback =
                         models.ok ? pickFallbackModel(models.value) : std::nullopt;
                     if (!fallback) {
                         callback(first);
                         return;
                     }
                     // The fallback is kept for later chat() calls too, until the session or base
                     // URL changes.
                     m_chatService = fallback->service;
                     m_chatModel = fallback->model;
                     // retry is false, so each chat() call makes at most one extra attempt.
                     chatWithModel(systemPrompt, userPrompt, callback, false);
                 });
             });
}

} // namespace bw
