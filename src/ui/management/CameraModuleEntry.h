#pragma once

// The entry points of the camera component (the shared library built from
// ui/management/camera/), shared by the library that defines them and the
// loader that resolves them by name. Both sides must be built together.

class QWidget;

namespace bw {

class ICameraAccess;
class ICameraPage;

namespace camera_module {

// The platform's camera checks; the caller owns the result.
inline constexpr char kCreateAccessSymbol[] = "bw_camera_create_access";
using CreateAccess = ICameraAccess *(*)();

// A new camera page, a child of parent; access is borrowed and must outlive
// the page.
inline constexpr char kCreatePageSymbol[] = "bw_camera_create_page";
using CreatePage = ICameraPage *(*)(ICameraAccess *access, QWidget *parent);

} // namespace camera_module

} // namespace bw
