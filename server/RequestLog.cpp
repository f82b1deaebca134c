/*
 * Formats log lines with a local ISO timestamp in milliseconds and writes each one whole under a
 * mutex. Requests and info go to one stream and errors to the other, with a flush after every
 * line.
 */
#include "server/RequestLog.h"

#include <QDateTime>
#include <QMutexLocker>

namespace bw::server {

RequestLog::RequestLog(std::FILE *requests, std::FILE *problems)
    : m_requests(requests), m_problems(problems)
{
}

QString RequestLog::clean(const QString &text, int maxLength)
{
    QString result = text.left(maxLength);
    for (QChar &c : result) {
        // Control and format characters, and the Unicode line and paragraph separators, become "?"
        // so that outside text stays on one log line.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char('?');
        }
    }
    // The ellipsis marks a cut: a 250-character path with the default limit keeps 200 characters
    // plus "…".
    if (text.size() > maxLength)
        result += QStringLiteral("…");
    return result;
}

void RequestLog::request(const QString &method, const QString &path, int status, qint64 elapsedMs,
                         const QString &user)
{
    write(m_requests, QStringLiteral("%1 %2 %3 %4ms user=%5")
                          .arg(clean(method, 16), clean(path))
                          .arg(status)
                          .arg(elapsedMs)
                          .arg(user.isEmpty() ? QStringLiteral("-") : clean(user, 64)));
}

void RequestLog::info(const QString &message)
{
    write(m_requests, QStringLiteral("INFO ") + message);
}

void RequestLog::error(const QString &message)
{
    write(m_problems, QStringLiteral("ERROR ") + message);
}

void RequestLog::write(std::FILE *stream, const QString &line)
{
    const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                             + QLatin1Char(' ') + line + QLatin1Char('\n'))
                                .toUtf8();
    // The text is built before locking. The lock keeps lines from two threads from interleaving,
    // and the flush makes each line visible at once.
    QMutexLocker lock(&m_mutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

} // namespace bw::server
