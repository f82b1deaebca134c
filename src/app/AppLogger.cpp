/*
 * Appends one timestamped line per call to a log file under the data folder, opening and closing
 * the file each time so nothing stays open between calls; info and error only choose the level
 * word handed to write.
 */
#include "AppLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

namespace bw {

AppLogger::AppLogger(const QString &dataDir)
    : m_filePath(QDir(dataDir).filePath(QStringLiteral("logs/brushwise.log")))
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
}

void AppLogger::info(const QString &message)
{
    write(QStringLiteral("INFO"), message);
}

void AppLogger::error(const QString &message)
{
    write(QStringLiteral("ERROR"), message);
}

void AppLogger::write(const QString &level, const QString &message)
{
    // The mutex serialises writers in this process, so two threads cannot interleave their lines.
    QMutexLocker locker(&m_lock);
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out << QDateTime::currentDateTime().toString(Qt::ISODate) << ' ' << level << ' ' << message
        << '\n';
}

} // namespace bw
