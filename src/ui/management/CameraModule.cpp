#include "CameraModule.h"

#include "ui/management/CameraAccess.h"
#include "ui/management/ICameraPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace bw {

namespace {

// "libbw_camera.so", given by the build.
const QString kFileName = QStringLiteral(BW_CAMERA_MODULE_FILE_NAME);

} // namespace

CameraModule::CameraModule()
    : m_locations(defaultLocations())
{
}

QStringList CameraModule::defaultLocations()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(programDir.filePath(QStringLiteral("../lib/brushwise/") + kFileName)),
            programDir.filePath(kFileName), kFileName};
}

void CameraModule::setLocations(const QStringList &locations)
{
    m_locations = locations;
}

bool CameraModule::load()
{
    if (m_createPage)
        return true;
    // A file that is there but will not load is the whole story; otherwise
    // every place looked at is listed. (QLibrary's own message for a path
    // that does not exist names a variant it made up, not the path.)
    QString brokenFileError;
    QStringList reasons;
    for (const QString &location : std::as_const(m_locations)) {
        const QFileInfo file(location);
        if (file.isAbsolute() && !file.exists()) {
            reasons.append(QStringLiteral("找不到 %1").arg(location));
            continue;
        }
        QString error;
        if (loadFrom(location, &error)) {
            m_error.clear();
            return true;
        }
        reasons.append(error);
        if (file.isAbsolute() && brokenFileError.isEmpty())
            brokenFileError = error;
    }
    m_error = !brokenFileError.isEmpty() ? brokenFileError
              : reasons.isEmpty()        ? QStringLiteral("没有可查找的位置")
                                         : reasons.join(QLatin1Char('\n'));
    return false;
}

bool CameraModule::loadFrom(const QString &location, QString *error)
{
    QLibrary library(location);
    if (!library.load()) {
        *error = library.errorString();
        return false;
    }
    auto createAccess = reinterpret_cast<camera_module::CreateAccess>(
        library.resolve(camera_module::kCreateAccessSymbol));
    auto createPage = reinterpret_cast<camera_module::CreatePage>(
        library.resolve(camera_module::kCreatePageSymbol));
    if (!createAccess || !createPage) {
        *error = library.errorString();
        library.unload();
        return false;
    }
    // Never unloaded: the page and the access live on in objects whose code
    // is in the library.
    m_createAccess = createAccess;
    m_createPage = createPage;
    return true;
}

std::unique_ptr<ICameraAccess> CameraModule::createSystemAccess()
{
    if (!load())
        return nullptr;
    return std::unique_ptr<ICameraAccess>(m_createAccess());
}

ICameraPage *CameraModule::createPage(ICameraAccess *access, QWidget *parent)
{
    if (!load())
        return nullptr;
    return m_createPage(access, parent);
}

} // namespace bw
