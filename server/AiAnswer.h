#pragma once

#include <QString>

#include <functional>

namespace bw::server {

// What an AI engine answers: the text for the client, or why there is none.
// Sent as {"Success": success, "Message": message}.
struct AiAnswer {
    bool success = false;
    QString message;

    static AiAnswer text(const QString &text) { return {true, text}; }
    static AiAnswer failure(const QString &reason) { return {false, reason}; }
};

// Called exactly once per request, on whichever thread the engine finished.
using AnswerCallback = std::function<void(const AiAnswer &)>;

} // namespace bw::server
