#pragma once

#include <QMutex>
#include <QString>

namespace bw {

// Plain-text log "logs/brushwise.log" in the data folder: one line per call,
// "<local ISO date-time> <LEVEL> <message>". Lines that cannot be written are
// dropped silently.
class AppLogger {
public:
    explicit AppLogger(const QString &dataDir);

    const QString &filePath() const { return m_filePath; }

    void info(const QString &message);
    void error(const QString &message);
    void write(const QString &level, const QString &message);

private:
    QString m_filePath;
    QMutex m_lock;
};

} // namespace bw
