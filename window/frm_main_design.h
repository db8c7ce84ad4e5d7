#pragma once

#include <array>
#include <cstddef>

// The main window's design, the same in the Linux and the Windows program: its client size and
// where each control sits, in pixels at 96 dots per inch from the client area's top-left corner.
// Both windows place, stack and tab their controls from this table alone.

inline constexpr int kClientWidth = 301;
inline constexpr int kClientHeight = 162;

enum class frmMainControl { Picture1, cmdButton, Text1, Text2, Text3 };

struct ControlDesign {
  frmMainControl control;
  int left, top, width, height;
  int tabIndex;  // the order of the Tab key: 0 first
};

// From back to front: each control lies above those before it. Picture1 lies behind all and
// reaches 12 pixels past the client area's right edge.
inline constexpr ControlDesign kControlDesign[] = {
    {frmMainControl::Picture1, 0, 0, 313, 161, 0}, {frmMainControl::cmdButton, 176, 24, 105, 41, 1},
    {frmMainControl::Text1, 24, 24, 145, 33, 2},   {frmMainControl::Text2, 248, 72, 25, 25, 3},
    {frmMainControl::Text3, 24, 72, 217, 33, 4},
};

// The controls in the order of the Tab key.
constexpr std::array<frmMainControl, std::size(kControlDesign)> tabOrder() {
  std::array<frmMainControl, std::size(kControlDesign)> order{};
  for (const ControlDesign& design : kControlDesign)
    order[static_cast<std::size_t>(design.tabIndex)] = design.control;
  return order;
}

// The focus mark over a focused picture: a ring one pixel wide, kFocusMarkInset pixels inside the
// picture's edge, its pixels white and black in turn so that it shows on every part of any picture
// and leaves the rest of the picture as it is. Calls mark(x, y, white) for each of its pixels, for
// a picture of width x height pixels.
inline constexpr int kFocusMarkInset = 3;
template <typename Mark>
constexpr void forEachFocusMarkPixel(int width, int height, int inset, Mark mark) {
  const int left = inset, top = inset, right = width - 1 - inset, bottom = height - 1 - inset;
  if (right <= left || bottom <= top) return;
  const auto pixel = [&](int x, int y) { mark(x, y, (x + y) % 2 == 0); };
  for (int x = left; x <= right; ++x) {
    pixel(x, top);
    pixel(x, bottom);
  }
  for (int y = top + 1; y < bottom; ++y) {
    pixel(left, y);
    pixel(right, y);
  }
}
