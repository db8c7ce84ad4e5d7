#pragma once

#include <windows.h>

// Drawn over the send picture while a line is being typed: the picture darkened, a bar along its
// bottom edge and the share done in its middle, as the Linux window shows it; the picture's own
// caption would no longer say what a click does. A negative percent: the share is not known yet.
void drawProgressOverlay(HDC target, const RECT& picture, int percent, UINT dpi);

// The same in words, for the box's accessible name.
const wchar_t* progressWords(int percent, wchar_t (&buffer)[32]);
