#pragma once

#include <windows.h>

// True when the window's program runs at a higher integrity level than ours (as administrator
// while we do not). Windows then drops the keys we synthesize for it without a word (UIPI).
bool runsAboveUs(HWND window);
