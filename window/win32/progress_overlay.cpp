/*
 * Draws the progress display in layers: first the picture is darkened, then the bar goes on top,
 * then the words above the bar. The words come from the same function that supplies the accessible
 * value, so the two agree. Measures are given for 96 dpi and scaled to the window's.
 */
#include "progress_overlay.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "frm_main_texts.h"
#include "window_layout.h"

namespace {

// Stretches a single black pixel over the area, blended at constant opacity.
void darken(HDC target, const RECT& area) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 1;
  info.bmiHeader.biHeight = 1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const Bitmap black(CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!black) return;
  *static_cast<DWORD*>(bits) = 0;
  const HDC source = CreateCompatibleDC(target);
  const HGDIOBJ previous = SelectObject(source, black.get());
  // 170 of 255 is two thirds black, so a white 255 comes out as 85.
  const BLENDFUNCTION twoThirds = {AC_SRC_OVER, 0, 170, 0};
  AlphaBlend(target, area.left, area.top, area.right - area.left, area.bottom - area.top, source, 0,
             0, 1, 1, twoThirds);
  SelectObject(source, previous);
  DeleteDC(source);
}

}  // namespace

const wchar_t* progressWords(int percent, wchar_t (&buffer)[32]) {
  const std::string words = typingProgressWords(percent);
  // Longer words are cut at 31 characters to leave room for the terminator.
  const std::size_t length = std::min(words.size(), std::size(buffer) - 1);
  std::copy_n(words.begin(), length, buffer);  // ASCII: each character is its own wide character
  buffer[length] = L'\0';
  return buffer;
}

void drawProgressOverlay(HDC target, const RECT& picture, int percent, UINT dpi) {
  darken(target, picture);

  const int inset = MulDiv(4, dpi, 96);
  const int barHeight = MulDiv(4, dpi, 96);
  const RECT track = {picture.left + inset, picture.bottom - barHeight - MulDiv(3, dpi, 96),
                      picture.right - inset, picture.bottom - MulDiv(3, dpi, 96)};
  // Zero and the negative "not known" draw no bar.
  if (percent > 0) {
    RECT bar = track;
    // A track 200 pixels wide at 40 percent gets a bar of 80.
    bar.right = track.left + (track.right - track.left) * percent / 100;
    const HBRUSH red = CreateSolidBrush(RGB(220, 40, 40));
    FillRect(target, &bar, red);
    DeleteObject(red);
  }

  wchar_t buffer[32];
  const wchar_t* words = progressWords(percent, buffer);
  const Font font = messageFont(dpi);
  const HGDIOBJ previous = SelectObject(target, font.get());
  SetBkMode(target, TRANSPARENT);
  SetTextColor(target, RGB(255, 255, 255));
  RECT text = picture;
  text.bottom = track.top;
  DrawTextW(target, words, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The font is selected out before its owner deletes it on return.
  SelectObject(target, previous);
}
