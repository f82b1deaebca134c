#pragma once

#include "core/AppError.h"
#include "core/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace bw {

// A server reply body unpacked: whether it counts as success, its payload and
// the server's own message text.
struct ReplyEnvelope {
    bool ok = false;
    QJsonValue value;  // null for an empty body
    QString message;   // the server's message, possibly empty
    AppError error;    // filled when ok is false
};

struct StatusCheck {
    bool success = false;
    bool recognised = false;
};

// Unpacks a reply body: empty bodies, JSON wrapped in JSON strings, arrays,
// and objects with a status member and a "result"/"data" payload.
ReplyEnvelope parseEnvelope(const QByteArray &body);

// Reads a status member: numbers (0 = success), booleans and a few words.
StatusCheck statusIsSuccess(const QJsonValue &status);

// Unauthorized when the message or the HTTP status says the session is no
// longer accepted; Server otherwise.
ErrorKind errorKindFor(const QString &message, int httpStatus);

// The common first steps of every reply reader: a failed transport result,
// or a body whose envelope fails, puts its error into `failure` and gives
// false; otherwise the unpacked envelope is in `envelope`.
bool unpackReply(const Result<QByteArray> &reply, ReplyEnvelope &envelope, AppError &failure);

// The server's message text of a reply object ("message", "msg", …).
QString serverMessage(const QJsonObject &object);

} // namespace bw
