#pragma once

#include "ui/management/CameraModuleEntry.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace bw {

class ICameraAccess;
class ICameraPage;

// Loads the camera component: the camera page and the platform's camera
// checks live in a shared library of their own because they need Qt
// Multimedia, which with the sound libraries below it would otherwise be
// loaded (and cost start-up time) at every start of the program, although
// only "拍照" uses it. The library is loaded on the first request and stays
// loaded for the rest of the process.
class CameraModule {
public:
    CameraModule();

    // Where the library is looked for, first match wins: lib/brushwise/
    // beside the program's folder (bin/), the program's own folder, then by
    // file name through the system's library search path (which also finds
    // the library when the process already links it).
    static QStringList defaultLocations();
    // Looks only at these files or names instead (tests).
    void setLocations(const QStringList &locations);

    // Loads the library unless it is loaded already. On failure
    // errorString() says why, and the next call tries again.
    bool load();
    QString errorString() const { return m_error; }

    // Both load the library first and give null when that fails.
    std::unique_ptr<ICameraAccess> createSystemAccess();
    ICameraPage *createPage(ICameraAccess *access, QWidget *parent);

private:
    bool loadFrom(const QString &location, QString *error);

    QStringList m_locations;
    QString m_error;
    camera_module::CreateAccess m_createAccess = nullptr;
    camera_module::CreatePage m_createPage = nullptr;
};

} // namespace bw
