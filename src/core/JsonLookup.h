#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace bw {

// Tolerant member lookup used by every reader of stored documents and server
// replies. For each candidate in order, the object's members are walked in
// ascending key order and compared ignoring case; the first match wins.
QJsonValue findValue(const QJsonObject &object, const QStringList &candidates);

// Strings unchanged; numbers as decimal integers (0 outside the 32-bit range
// or when not integral); booleans as "true"/"false"; anything else, or no
// match, gives the fallback.
QString stringValue(const QJsonObject &object, const QStringList &candidates,
                    const QString &fallback = {});

QJsonArray arrayValue(const QJsonObject &object, const QStringList &candidates);
QJsonObject objectValue(const QJsonObject &object, const QStringList &candidates);

// The "id" member as text, or a new identifier when it is missing or blank.
QString readId(const QJsonObject &object);

// A JSON number as a 32-bit integer: integral values within range are kept,
// any other number becomes 0.
int jsonNumberToInt(double number);

} // namespace bw
