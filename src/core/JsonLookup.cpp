/*
 * Reads members of loosely shaped JSON objects. findValue matches candidate keys while ignoring
 * case, and the typed helpers convert whatever it finds, falling back to an empty value or a
 * default. readId builds on stringValue and calls newId for a fresh identifier when the member is
 * blank.
 */
#include "JsonLookup.h"

#include "TextbookText.h"

#include <cmath>
#include <limits>

namespace bw {

QJsonValue findValue(const QJsonObject &object, const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            // The candidate order decides the result: with candidates {"name", "title"}, an object
            // holding both returns the "name" value wherever it sits among the keys.
            if (it.key().compare(candidate, Qt::CaseInsensitive) == 0)
                return it.value();
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

int jsonNumberToInt(double number)
{
    // NaN, infinities and fractions such as 2.5 all become 0, and so do values beyond the int
    // range such as 3e9.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return 0;
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

QString stringValue(const QJsonObject &object, const QStringList &candidates,
                    const QString &fallback)
{
    const QJsonValue value = findValue(object, candidates);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // A number member such as 7 reads as "7", while 7.5 reads as "0".
        return QString::number(jsonNumberToInt(value.toDouble()));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return fallback;
    }
}

QJsonArray arrayValue(const QJsonObject &object, const QStringList &candidates)
{
    // A missing value, or one of another type, gives an empty array or object.
    return findValue(object, candidates).toArray();
}

QJsonObject objectValue(const QJsonObject &object, const QStringList &candidates)
{
    return findValue(object, candidates).toObject();
}

QString readId(const QJsonObject &object)
{
    const QString id = stringValue(object, {QStringLiteral("id"), QStringLiteral("Id"),
                                            QStringLiteral("ID")});
    // A whitespace-only id is replaced with a new one, but a non-blank id keeps any spaces around
    // it.
    return id.trimmed().isEmpty() ? newId() : id;
}

} // namespace bw
