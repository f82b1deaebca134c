/*
 * Declares the object that starts upstream chat calls for a service, model and message list and
 * hands each answer to its callback; every call carries its service, model, key, timeout and
 * callback in a Call record, and failures go to the shared request log.
 */
#pragma once

#include "server/AiAnswer.h"
#include "server/ChatMessages.h"
#include "server/ServerConfig.h"

#include <QNetworkAccessManager>
#include <QObject>

class QNetworkReply;

namespace bw::server {

class RequestLog;

// The upstream calls in flight, on the broker's thread.
class UpstreamCalls final : public QObject {
    Q_OBJECT
public:
    explicit UpstreamCalls(RequestLog &log);

    void start(const ServiceConfig &service, const QString &model, const QList<ChatMessage> &messages,
               int outputLimit, const AnswerCallback &done);
    void abortAll();

    // Upper bound on an answer's size: 8 × 1024 × 1024 = 8,388,608 bytes.
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

private:
    struct Call {
        QString service;
        QString model;
        QString apiKey;
        int timeoutSeconds = 0;
        AnswerCallback done;
    };

    void finish(QNetworkReply *reply, const Call &call);
    void logFailure(const Call &call, const QString &what, const QByteArray &upstreamText);

    RequestLog &m_log;
    QNetworkAccessManager m_network;
};

} // namespace bw::server
