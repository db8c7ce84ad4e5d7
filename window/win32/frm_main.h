#pragma once

#include <windows.h>

#include <cstddef>

#include "alerts.h"
#include "background_send.h"
#include "desktop_services.h"
#include "edit_text_box.h"
#include "gdi_object.h"
#include "picture_box.h"
#include "window_layout.h"

// The program's only window: the input box, the glyph box, the composed line, the send picture and
// the background.
class frmMain {
 public:
  explicit frmMain(DesktopServices& desktop, Alerts alerts = desktopAlerts());
  ~frmMain();
  frmMain(const frmMain&) = delete;
  frmMain& operator=(const frmMain&) = delete;

  HWND handle() const { return window_; }

  // The start-up sequence, run once before the window is first shown.
  void load();
  void show(int how = SW_SHOWNORMAL);

 private:
  static HWND createFrame();
  void setUpFrame();
  void placeControls();
  void stackFrontToBack();
  void setUpBoxes();
  // For screen readers: the names and roles that the pictures and the boxes do not show.
  void nameControls();
  void routeEvents();

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void command(WORD id, WORD code);
  void activated(bool active);
  void moveFocus(bool backwards);
  void dpiChanged(const RECT& suggested);
  void close();

  void Text1_Change();
  void cmdButton_Click();
  void sendProgress(std::size_t keysTyped, std::size_t keysTotal);
  void showProgress();
  void sendDone();

  DesktopServices& desktop_;
  Alerts alerts_;
  HWND window_;
  Font font_;

  // Made back to front; stackFrontToBack puts them in the order the window shows them.
  PictureBox Picture1;
  PictureBox cmdButton;
  EditTextBox Text1;
  EditTextBox Text2;
  EditTextBox Text3;

  // The control that gets the focus back when the window is activated again.
  HWND focused_ = nullptr;

  BackgroundSend send_;
  bool showingProgress_ = false;
  std::size_t keysTyped_ = 0;
  std::size_t keysTotal_ = 0;
};
