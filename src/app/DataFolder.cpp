/*
 * Returns the per-user data folder, "<home>/.brushwise/Brushwise" when Qt reports no application
 * data location, creating it first.
 */
#include "DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace bw {

QString resolveDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.brushwise");
    const QString result = base + QStringLiteral("/Brushwise");
    QDir().mkpath(result);
    return result;
}

} // namespace bw
