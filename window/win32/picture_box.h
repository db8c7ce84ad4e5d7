#pragma once

#include <windows.h>

#include "gdi_object.h"

// A picture at natural size from the top-left corner that reports clicks and can hold the focus,
// like the picture boxes the window is laid out with. It draws no pressed look.
class PictureBox {
 public:
  PictureBox(HWND parent, int id, int pictureResource);
  PictureBox(const PictureBox&) = delete;
  PictureBox& operator=(const PictureBox&) = delete;

  HWND handle() const { return window_; }
  void setFocus() { SetFocus(window_); }

  // The picture's own size in pixels, before any scaling for the screen.
  SIZE pictureSize() const;

  // How far a send is, drawn over the picture and given as the box's name (Typing 40%); a
  // negative percent while the share is not known.
  void showProgress(int percent);
  void hideProgress();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();
  void mouseDown();
  void mouseUp(LPARAM at);

  Bitmap picture_;
  HWND window_ = nullptr;
  bool pressed_ = false;
  bool showingProgress_ = false;
  int percent_ = -1;
};
