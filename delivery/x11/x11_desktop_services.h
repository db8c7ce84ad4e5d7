#pragma once

#include <memory>

#include "desktop_services.h"

// The desktop services of the X11 display named by DISPLAY (XWayland on a Wayland session). The
// display is opened on first use; while there is none, every call fails with
// FailureKind::NoDisplay.
std::unique_ptr<DesktopServices> makeX11DesktopServices();
