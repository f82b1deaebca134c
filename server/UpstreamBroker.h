#pragma once

#include "server/AiAnswer.h"
#include "server/ChatMessages.h"
#include "server/ServerConfig.h"

#include <QThread>

namespace bw::server {

class RequestLog;
class UpstreamCalls;

// Forwards chats to the configured upstream services, OpenAI-compatible
// chat-completion endpoints, on a thread of its own so that no request
// thread waits for an upstream answer. The API key is read from the
// service's environment variable for each call and goes only into the
// Authorization header: failures are logged with the key blanked out, and
// the client only ever sees this server's own messages.
class UpstreamBroker {
public:
    explicit UpstreamBroker(RequestLog &log);
    // Pending calls are answered with a failure before it returns.
    ~UpstreamBroker();

    UpstreamBroker(const UpstreamBroker &) = delete;
    UpstreamBroker &operator=(const UpstreamBroker &) = delete;

    // From any thread. outputLimit > 0 caps the answer's tokens. done is
    // called once, on the broker's thread.
    void chat(const ServiceConfig &service, const QString &model, const QList<ChatMessage> &messages,
              int outputLimit, AnswerCallback done);

private:
    QThread m_thread;
    UpstreamCalls *m_calls; // lives in m_thread
};

} // namespace bw::server
