/*
 * Answers the camera questions from the platform's video inputs. Permission always reports
 * granted, and a request is answered later from the event loop.
 */
#include "SystemCameraAccess.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QTimer>

namespace bw {

bool SystemCameraAccess::hasCameraDevice() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

ICameraAccess::Permission SystemCameraAccess::permission() const
{
    return Permission::Granted;
}

void SystemCameraAccess::requestPermission(std::function<void(Permission)> answer)
{
    // The zero-delay timer queues the answer, so the callback never runs before requestPermission
    // has returned.
    QTimer::singleShot(0, [answer = std::move(answer)] { answer(Permission::Granted); });
}

} // namespace bw
