#pragma once

#include <functional>

namespace bw {

// What the lesson dialog needs to know before it opens the camera: whether a
// camera is attached and whether the user lets the program use it. Behind an
// interface so that each answer can be given in tests. The platform's answer
// (`SystemCameraAccess`) comes from the camera component, see CameraModule.
class ICameraAccess {
public:
    enum class Permission { Granted, Denied, Undetermined };

    virtual ~ICameraAccess() = default;

    virtual bool hasCameraDevice() const = 0;
    virtual Permission permission() const = 0;
    // Asks the user; the answer (Granted or Denied) arrives later through
    // the event loop.
    virtual void requestPermission(std::function<void(Permission)> answer) = 0;
};

} // namespace bw
