#pragma once

#include <memory>
#include <string>

#include "desktop_services.h"

// Choices that a caller other than the program (a test, the benchmark) makes about X11 delivery.
struct X11DeliveryOptions {
  std::string display;  // the X display to use ("" = the DISPLAY environment variable)
};

// As makeX11DesktopServices(), on the display the options name. Destroying the services waits
// until the keyboard mapping is back as it was.
std::unique_ptr<DesktopServices> makeX11DesktopServices(const X11DeliveryOptions& options);
