#pragma once

#include <windows.h>

// Restores the window when it is minimized and brings it to the foreground, within what the
// foreground lock allows. True once GetForegroundWindow() is that window (under Wine: and stays it
// for a moment after the window's thread has caught up with the X focus); false when it did not
// become it within 700 ms.
bool bringToForeground(HWND window);
