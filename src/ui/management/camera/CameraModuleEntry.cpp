// The camera component's only exported symbols; the lesson dialog resolves
// them by name after loading the library.

#include "ui/management/CameraModuleEntry.h"
#include "ui/management/camera/CameraPage.h"
#include "ui/management/camera/SystemCameraAccess.h"

#include <QtGlobal>

#include <type_traits>

extern "C" {

Q_DECL_EXPORT bw::ICameraAccess *bw_camera_create_access()
{
    return new bw::SystemCameraAccess;
}

Q_DECL_EXPORT bw::ICameraPage *bw_camera_create_page(bw::ICameraAccess *access, QWidget *parent)
{
    return new bw::CameraPage(access, parent);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&bw_camera_create_access),
                             bw::camera_module::CreateAccess>);
static_assert(std::is_same_v<decltype(&bw_camera_create_page), bw::camera_module::CreatePage>);
