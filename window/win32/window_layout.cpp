/*
 * Converts measures designed for 96 dpi to a given screen density, for rectangles, the outer frame
 * and the message font.
 */
#include "window_layout.h"

RECT scaled(const RECT& bounds, UINT dpi) {
  const auto scale = [dpi](LONG pixels) { return static_cast<LONG>(MulDiv(pixels, dpi, 96)); };
  return {scale(bounds.left), scale(bounds.top), scale(bounds.right), scale(bounds.bottom)};
}

RECT frameForClientArea(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  RECT frame = scaled({0, 0, kClientWidth, kClientHeight}, dpi);
  // Borders grow outward from the client area, so left and top can turn negative; the size is the
  // difference of the edges.
  AdjustWindowRectExForDpi(&frame, kFrameStyle, FALSE, 0, dpi);
  return frame;
}

Font messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    return Font(nullptr);
  }
  return Font(CreateFontIndirectW(&metrics.lfMessageFont));
}
