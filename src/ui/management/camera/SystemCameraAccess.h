#pragma once

#include "ui/management/CameraAccess.h"

namespace bw {

// The platform's cameras. Desktop Linux has no per-application camera
// permission: access is governed by the device files, so it counts as
// granted, and a device the user may not open reports its own error when
// the camera starts.
class SystemCameraAccess : public ICameraAccess {
public:
    bool hasCameraDevice() const override;
    Permission permission() const override;
    void requestPermission(std::function<void(Permission)> answer) override;
};

} // namespace bw
