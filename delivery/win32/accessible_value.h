#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The accessibility (MSAA) value of a window of another process: what a chat input drawn by its
// program shows, where it tells it no other way. None where the window offers no accessible
// object of its own, or does not answer in time: the whole question takes at most twice the
// timeout, however long the chat stays frozen.
std::optional<std::u16string> accessibleValue(HWND window, UINT timeoutMs);
