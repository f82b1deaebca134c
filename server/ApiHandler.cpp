#include "server/ApiHandler.h"

#include "core/JsonLookup.h"
#include "server/BookListBody.h"
#include "server/Credentials.h"
#include "server/LoginThrottle.h"
#include "server/RegistrationPage.h"
#include "server/RequestLog.h"
#include "server/WordEngine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>

namespace bw::server {

namespace {

constexpr int kMaxWordCharacters = 1000;

const QString kExpiredMessage = QStringLiteral("登录信息已过期，请重新登录");
const QString kWrongLoginMessage = QStringLiteral("用户名或密码错误");
const QString kUnavailableMessage = QStringLiteral("所选服务不可用");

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
    return QUrl::fromPercentEncoding(request.header(name)).trimmed();
}

// The AI reply body of the word and chat endpoints: {"Success": …, "Message": …}.
HttpReply aiReply(bool success, const QString &message)
{
    return okReply(QJsonObject{{QStringLiteral("Success"), success},
                               {QStringLiteral("Message"), message}});
}

bool usesDictionary(const HttpRequestData &request)
{
    const QString service = headerText(request, "y-servicename");
    const QString model = headerText(request, "y-model");
    return (service.isEmpty() || service == kDictionaryService)
           && (model.isEmpty() || model == kDictionaryModel);
}

} // namespace

ApiHandler::ApiHandler(const ServerShared &shared, std::unique_ptr<IServerStore> store)
    : m_shared(shared), m_store(std::move(store))
{
}

HttpReply ApiHandler::handle(const HttpRequestData &request)
{
    try {
        return route(request);
    } catch (const std::exception &e) {
        m_shared.log->error(QStringLiteral("未处理的异常：%1").arg(QString::fromLocal8Bit(e.what())));
        return errorReply(500, QStringLiteral("服务器内部错误，请稍后重试"));
    }
}

HttpReply ApiHandler::route(const HttpRequestData &request)
{
    const QString path = request.path.toLower();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (path == QLatin1String("/service/registernow")) {
        if (!get && !post)
            return methodNotAllowed();
        return registrationPage(request, *m_store, m_shared.config.registration, *m_shared.log);
    }
    if (path == QLatin1String("/login/v2"))
        return post ? login(request) : methodNotAllowed();

    enum class Endpoint { GetBooks, SaveBook, ServiceModels, Chat, Words };
    Endpoint endpoint = Endpoint::GetBooks;
    bool methodOk = post;
    if (path == QLatin1String("/scrivo/getbooks")) {
        endpoint = Endpoint::GetBooks;
        methodOk = get || post;
    } else if (path == QLatin1String("/scrivo/savebook")) {
        endpoint = Endpoint::SaveBook;
    } else if (path == QLatin1String("/ai/v2/getservicemodel")) {
        endpoint = Endpoint::ServiceModels;
        methodOk = get || post;
    } else if (path == QLatin1String("/ai/v2/chat")) {
        endpoint = Endpoint::Chat;
    } else if (path == QLatin1String("/ai/v2/scrivowords")) {
        endpoint = Endpoint::Words;
    } else {
        return errorReply(404, QStringLiteral("接口不存在"));
    }
    if (!methodOk)
        return methodNotAllowed();

    const Caller caller = authenticate(request);
    if (caller.user.isEmpty())
        return caller.refusal;

    HttpReply reply;
    switch (endpoint) {
    case Endpoint::GetBooks: reply = getBooks(caller.user); break;
    case Endpoint::SaveBook: reply = saveBooks(request, caller.user); break;
    case Endpoint::ServiceModels: reply = serviceModels(); break;
    case Endpoint::Chat: reply = chat(request); break;
    case Endpoint::Words: reply = scrivoWords(request); break;
    }
    reply.user = caller.user;
    return reply;
}

ApiHandler::Caller ApiHandler::authenticate(const HttpRequestData &request)
{
    Caller caller;
    const QByteArray authorization = request.header("authorization").trimmed();
    const QByteArray scheme = authorization.left(7).toLower();
    const QByteArray token = authorization.mid(7).trimmed();
    if (scheme != "bearer " || token.isEmpty() || token.size() > 512) {
        caller.refusal = errorReply(401, kExpiredMessage);
        caller.refusal.addHeader("WWW-Authenticate", "Bearer");
        return caller;
    }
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
    const QString claimed = headerText(request, "y-username");
    if (!claimed.isEmpty() && claimed != session.value) {
        caller.refusal = errorReply(403, QStringLiteral("无权访问其他账号的数据"));
        caller.refusal.user = session.value;
        return caller;
    }
    caller.user = session.value;
    return caller;
}

HttpReply ApiHandler::login(const HttpRequestData &request)
{
    QJsonObject body;
    HttpReply refusal;
    if (!readObject(request.body, body, refusal))
        return refusal;
    const QJsonValue nameValue = findValue(body, {QStringLiteral("UserName")});
    const QJsonValue passwordValue = findValue(body, {QStringLiteral("Password")});
    const QJsonValue stationValue = findValue(body, {QStringLiteral("Station")});
    if (!nameValue.isString() || !passwordValue.isString()
        || !(stationValue.isUndefined() || stationValue.isString() || stationValue.isNull())) {
        return badRequest(QStringLiteral("登录请求格式不正确（UserName 和 Password 必须是文本）"));
    }
    const QString name = nameValue.toString().trimmed();
    const QString digest = passwordValue.toString();
    if (name.isEmpty() || digest.isEmpty())
        return badRequest(QStringLiteral("用户名和密码不能为空"));
    if (name.size() > kMaxUserNameLength || digest.size() > kMaxPasswordLength) {
        HttpReply reply = badRequest(kWrongLoginMessage);
        reply.user = name;
        return reply;
    }

    const qint64 wait = m_shared.throttle->retryAfterMs(name, request.remoteAddress, nowMs());
    if (wait > 0) {
        const qint64 seconds = (wait + 999) / 1000;
        HttpReply reply = errorReply(
            429, QStringLiteral("登录失败次数过多，请 %1 秒后再试").arg(seconds));
        reply.addHeader("Retry-After", QByteArray::number(seconds));
        reply.user = name;
        return reply;
    }

    const auto user = m_store->findUser(name);
    if (!user.ok && user.error.kind != ErrorKind::NotFound)
        return storageFailure(user.error, name);
    bool verified = false;
    if (user.ok)
        verified = verifyPasswordDigest(user.value.passwordHash, digest);
    else
        verifyAgainstDummy(digest);
    if (!verified) {
        m_shared.throttle->recordFailure(name, request.remoteAddress, nowMs());
        HttpReply reply = badRequest(kWrongLoginMessage);
        reply.user = name;
        return reply;
    }
    m_shared.throttle->recordSuccess(name);

    const qint64 now = nowMs();
    const qint64 expiresAt = now + m_shared.config.tokenLifetimeSeconds * 1000;
    const QString token = newSessionToken();
    if (const auto purged = m_store->purgeExpiredSessions(now); !purged.ok)
        m_shared.log->error(purged.error.detail);
    if (const auto added = m_store->addSession(sessionTokenHash(token), user.value.name, expiresAt, now);
        !added.ok) {
        return storageFailure(added.error, name);
    }
    const QString expireTime =
        QDateTime::fromMSecsSinceEpoch(expiresAt, Qt::UTC).toString(Qt::ISODate);
    HttpReply reply = okReply(QJsonObject{{QStringLiteral("token"), token},
                                          {QStringLiteral("userName"), user.value.name},
                                          {QStringLiteral("expireTime"), expireTime}},
                              QStringLiteral("登录成功"));
    reply.user = user.value.name;
    return reply;
}

HttpReply ApiHandler::getBooks(const QString &user)
{
    const auto current = m_store->currentBooks(user);
    if (!current.ok)
        return storageFailure(current.error, user);
    // An empty list goes out as a bare array: {"Books": []} would read as
    // "not a book list" on the client.
    if (current.value.books.trimmed() == "[]")
        return okReply(QJsonArray());
    return okReplyRaw(QByteArrayLiteral("{\"Books\":") + current.value.books + '}');
}

HttpReply ApiHandler::saveBooks(const HttpRequestData &request, const QString &user)
{
    if (request.body.size() > m_shared.config.maxBodyBytes)
        return errorReply(413, QStringLiteral("提交的内容太大"));
    const auto books = bookListFromBody(request.body);
    if (!books.ok)
        return badRequest(books.error.message);
    const auto saved = m_store->replaceBooks(user, books.value, nowMs(), m_shared.config.historyVersions);
    if (!saved.ok)
        return storageFailure(saved.error, user);
    return okReply(true, QStringLiteral("保存成功"));
}

HttpReply ApiHandler::serviceModels()
{
    const auto model = [](const QString &name, const QString &showName, double priceRate, bool isViewer) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("showName"), showName},
                           {QStringLiteral("priceRate"), priceRate},
                           {QStringLiteral("isViewer"), isViewer}};
    };
    QJsonArray services;
    services.append(QJsonObject{
        {QStringLiteral("name"), kDictionaryService},
        {QStringLiteral("modelInfos"),
         QJsonArray{model(kDictionaryModel, QStringLiteral("本地常用词词典"), 0, false)}}});
    for (const ServiceConfig &service : m_shared.config.services) {
        QJsonArray models;
        for (const ModelConfig &m : service.models)
            models.append(model(m.name, m.showName, m.priceRate, m.isViewer));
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
    if (!findValue(body, {QStringLiteral("Prompts")}).isArray())
        return badRequest(QStringLiteral("请求缺少对话内容（Prompts 必须是数组）"));
    // No chat engine is built in yet; every service answers "unavailable".
    return aiReply(false, kUnavailableMessage);
}

HttpReply ApiHandler::scrivoWords(const HttpRequestData &request)
{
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
    if (!usesDictionary(request))
        return aiReply(false, kUnavailableMessage);
    const QByteArray text = m_shared.words->wordBankJson(characters, contextValue.toString());
    return aiReply(true, QString::fromUtf8(text));
}

HttpReply ApiHandler::storageFailure(const AppError &error, const QString &user)
{
    m_shared.log->error(QStringLiteral("%1 (%2)").arg(error.message, error.detail));
    HttpReply reply = errorReply(500, QStringLiteral("服务器内部错误，请稍后重试"));
    reply.user = user;
    return reply;
}

} // namespace bw::server
