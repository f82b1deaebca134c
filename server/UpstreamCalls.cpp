/*
 * Sends chat-completion requests with Qt's network manager and turns each reply into one AiAnswer.
 * start builds the request and arms two guards, a single-shot timeout and a size limit; either
 * guard marks the reply with a property and then aborts it. finish reads those marks before
 * looking at the HTTP status and calls done exactly once. logFailure is the one place that writes
 * upstream text to the log, and it blanks out the key first.
 */
#include "server/UpstreamCalls.h"

#include "server/ChatCompletion.h"
#include "server/RequestLog.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace bw::server {

namespace {

// Property names set on a reply, so that finish can tell its own aborts apart from other failures.
const char *const kTimedOut = "bwTimedOut";
const char *const kTooLarge = "bwTooLarge";

QUrl completionsUrl(const QString &baseUrl)
{
    QString url = baseUrl;
    // Trailing slashes are dropped so that a base ending in "/v1/" still yields
    // ".../v1/chat/completions".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return QUrl(url + QStringLiteral("/chat/completions"));
}

// A key pasted with a line break or other control characters would break
// the request's headers.
bool isUsableKey(const QString &key)
{
    // Only the characters 0x21 to 0x7E pass, so spaces are rejected too; an empty key passes here,
    // but start rejects it before this check.
    return std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

} // namespace

UpstreamCalls::UpstreamCalls(RequestLog &log) : m_log(log)
{
    // No redirects: the key must never follow one to another host.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void UpstreamCalls::start(const ServiceConfig &service, const QString &model,
                          const QList<ChatMessage> &messages, int outputLimit, const AnswerCallback &done)
{
    Call call{service.name, model, {}, service.timeoutSeconds, done};
    // Without a configured key variable, the request is sent with no Authorization header.
    if (!service.apiKeyEnv.isEmpty()) {
        call.apiKey = qEnvironmentVariable(service.apiKeyEnv.toLocal8Bit().constData()).trimmed();
        if (call.apiKey.isEmpty() || !isUsableKey(call.apiKey)) {
            m_log.error(QStringLiteral("AI 服务“%1”的密钥环境变量 %2 未设置或含有无效字符")
                            .arg(service.name, service.apiKeyEnv));
            done(AiAnswer::failure(QStringLiteral("AI 服务“%1”尚未配置好，请联系管理员").arg(service.name)));
            return;
        }
    }

    QNetworkRequest request(completionsUrl(service.baseUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (!call.apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + call.apiKey.toLatin1());
    QNetworkReply *reply = m_network.post(request, chatCompletionBody(model, messages, outputLimit));

    // The timer is a child of the reply, so it is deleted along with the reply and cannot fire
    // after the reply is gone.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    timer->start(std::chrono::seconds(service.timeoutSeconds));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // The abort happens once more than kMaxAnswerBytes have arrived, whatever size the
        // response declares.
        if (received > kMaxAnswerBytes) {
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, call] { finish(reply, call); });
}

void UpstreamCalls::abortAll()
{
    const auto replies = m_network.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

void UpstreamCalls::finish(QNetworkReply *reply, const Call &call)
{
    reply->deleteLater();
    const QString service = QStringLiteral("AI 服务“%1”").arg(call.service);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The timeout and size aborts also end with status 0, so these checks must come first;
    // otherwise those calls would be reported as the server stopping.
    if (reply->property(kTimedOut).toBool()) {
        logFailure(call, QStringLiteral("%1 秒内没有回答").arg(call.timeoutSeconds), {});
        call.done(AiAnswer::failure(
            QStringLiteral("%1在 %2 秒内没有回答，请稍后重试").arg(service).arg(call.timeoutSeconds)));
        return;
    }
    if (reply->property(kTooLarge).toBool()) {
        logFailure(call, QStringLiteral("回答超过 %1 字节").arg(kMaxAnswerBytes), {});
        call.done(AiAnswer::failure(QStringLiteral("%1返回的内容太大").arg(service)));
        return;
    }
    // Status 0 means no HTTP response arrived. A cancelled operation without either mark comes
    // from abortAll, which is why it is reported as the server stopping.
    if (status == 0) {
        logFailure(call, reply->errorString(), {});
        const QString reason = reply->error() == QNetworkReply::OperationCanceledError
                                   ? QStringLiteral("服务器正在停止，请稍后重试")
                                   : QStringLiteral("无法连接 %1，请稍后重试").arg(service);
        call.done(AiAnswer::failure(reason));
        return;
    }
    // Replies with any HTTP status, including error codes, go to readCompletion, which decides
    // whether the answer succeeded.
    const CompletionOutcome outcome = readCompletion(call.service, status, reply->readAll());
    if (!outcome.answer.success)
        logFailure(call, QStringLiteral("HTTP %1").arg(status), outcome.upstreamError);
    call.done(outcome.answer);
}

void UpstreamCalls::logFailure(const Call &call, const QString &what, const QByteArray &upstreamText)
{
    QString text = QString::fromUtf8(upstreamText);
    // The key is replaced wherever it appears in the upstream's text, before that text is passed
    // through RequestLog::clean with a limit of 300.
    if (!call.apiKey.isEmpty())
        text.replace(call.apiKey, QStringLiteral("***"));
    QString line = QStringLiteral("AI 服务“%1”（模型 %2）：%3").arg(call.service, RequestLog::clean(call.model), what);
    if (!text.isEmpty())
        line += QStringLiteral("：") + RequestLog::clean(text, 300);
    m_log.error(line);
}

} // namespace bw::server
