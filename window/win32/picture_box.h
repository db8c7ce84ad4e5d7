#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "accessible_control.h"
#include "gdi_object.h"

// A picture at natural size from the top-left corner that reports clicks and can hold the focus,
// like the picture boxes the window is laid out with. It draws no pressed look, but a mark while
// it has the focus. One that acts as a button is clicked from the keyboard too, as a push button
// is: Space (on its release) and Enter.
class PictureBox {
 public:
  PictureBox(HWND parent, int id, int pictureResource);
  PictureBox(const PictureBox&) = delete;
  PictureBox& operator=(const PictureBox&) = delete;

  HWND handle() const { return window_; }
  void setFocus() { SetFocus(window_); }

  // The picture's own size in pixels, before any scaling for the screen.
  SIZE pictureSize() const;

  // Where this box's picture does not reach, it shows the picture of the box it lies on, as the
  // Linux window does, in place of the window's back colour.
  void showOver(const PictureBox& behind) { behind_ = &behind; }

  // What screen readers call the box and tell of it; the name is its window text too.
  void nameForScreenReaders(const std::wstring& name, const std::wstring& description);
  // To screen readers the box is then a push button whose default action clicks it, and whose
  // value is the progress shown; Space and Enter click it.
  void actAsButton();

  // How far a send is, drawn over the picture and given as the button's value (Typing 40%); a
  // negative percent while the share is not known.
  void showProgress(int percent);
  void hideProgress();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();
  // Draws the picture scaled for the screen with its top-left corner at "at"; returns where.
  RECT drawPicture(HDC target, POINT at) const;
  void mouseDown();
  void mouseUp(LPARAM at);
  // True for a key it takes as a button.
  bool keyDown(WPARAM key, LPARAM flags);
  bool keyUp(WPARAM key);
  void clicked();

  Bitmap picture_;
  std::unique_ptr<ControlAccessibility> accessibility_;
  const PictureBox* behind_ = nullptr;
  HWND window_ = nullptr;
  bool button_ = false;
  bool pressed_ = false;
  bool spacePressed_ = false;
  bool showingProgress_ = false;
  int percent_ = -1;
};
