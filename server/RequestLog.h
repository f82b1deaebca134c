#pragma once

#include <QMutex>
#include <QString>

#include <cstdio>

namespace bw::server {

// The server's log: one line per request on standard output (time, method,
// path, status, milliseconds, user) and problems on standard error. Never
// given a token, a password or a body. Used by all worker threads.
class RequestLog {
public:
    explicit RequestLog(std::FILE *requests = stdout, std::FILE *problems = stderr);

    void request(const QString &method, const QString &path, int status, qint64 elapsedMs,
                 const QString &user);
    void info(const QString &message);
    void error(const QString &message);

    // Makes outside text (a path, a user name typed at login) safe for one
    // log line: control characters become "?", long texts are cut.
    static QString clean(const QString &text, int maxLength = 200);

private:
    void write(std::FILE *stream, const QString &line);

    std::FILE *m_requests;
    std::FILE *m_problems;
    QMutex m_mutex;
};

} // namespace bw::server
