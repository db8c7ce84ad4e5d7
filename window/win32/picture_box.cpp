#include "picture_box.h"

#include <windowsx.h>

#include "control_messages.h"
#include "frm_main_design.h"
#include "pictures.h"
#include "progress_overlay.h"

namespace {

constexpr wchar_t kClassName[] = L"ZornivexPictureBox";

}  // namespace

PictureBox::PictureBox(HWND parent, int id, int pictureResource)
    : picture_(loadPicture(pictureResource)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (!GetClassInfoExW(instance, kClassName, &windowClass)) {
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
  }
  window_ =
      CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

SIZE PictureBox::pictureSize() const {
  BITMAP bitmap{};
  if (!picture_ || !GetObjectW(picture_.get(), sizeof(bitmap), &bitmap)) return {0, 0};
  return {bitmap.bmWidth, bitmap.bmHeight};
}

void PictureBox::nameForScreenReaders(const std::wstring& name, const std::wstring& description) {
  accessibility_ = std::make_unique<ControlAccessibility>(name, description);
  accessibility_->actAsPicture();
  // Also for tools that read no more than the window's text.
  SetWindowTextW(window_, name.c_str());
}

void PictureBox::actAsButton() {
  button_ = true;
  if (!accessibility_) return;
  accessibility_->actAsButton(
      [this] {
        // Posted, so that a screen reader in another process is answered at once.
        PostMessageW(GetParent(window_), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(window_), kPictureClicked),
                     reinterpret_cast<LPARAM>(window_));
      },
      [this] {
        wchar_t buffer[32];
        return showingProgress_ ? std::wstring(progressWords(percent_, buffer)) : std::wstring();
      });
}

void PictureBox::showProgress(int percent) {
  if (showingProgress_ && percent == percent_) return;
  showingProgress_ = true;
  percent_ = percent;
  InvalidateRect(window_, nullptr, FALSE);
  // Read out by screen readers, as the drawing is not.
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
}

void PictureBox::hideProgress() {
  if (!showingProgress_) return;
  showingProgress_ = false;
  InvalidateRect(window_, nullptr, FALSE);
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
}

LRESULT CALLBACK PictureBox::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<PictureBox*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<PictureBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->handle(message, wParam, lParam)
              : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT PictureBox::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the picture covers what it paints; the rest is painted with the picture
    case WM_LBUTTONDOWN:
      mouseDown();
      return 0;
    case WM_LBUTTONUP:
      mouseUp(lParam);
      return 0;
    case WM_GETOBJECT:
      if (accessibility_)
        if (const LRESULT answer = accessibility_->answer(window_, wParam, lParam)) return answer;
      break;
    case STM_GETIMAGE:  // as a static control answers it, for whoever wants the picture shown
      return reinterpret_cast<LRESULT>(picture_.get());
    case WM_CAPTURECHANGED:
      pressed_ = false;
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        moveFocusFrom(window_);
        return 0;
      }
      if (keyDown(wParam, lParam)) return 0;
      break;
    case WM_KEYUP:
      if (keyUp(wParam)) return 0;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      spacePressed_ = false;
      InvalidateRect(window_, nullptr, FALSE);  // with its focus mark, or without
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// The picture is scaled with the window on screens of more than 96 dots per inch, so that it
// keeps its place among the controls.
void PictureBox::paint() {
  PAINTSTRUCT paint;
  const HDC target = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  const HBRUSH back =
      reinterpret_cast<HBRUSH>(GetClassLongPtrW(GetParent(window_), GCLP_HBRBACKGROUND));
  FillRect(target, &client, back);
  if (behind_) {
    POINT here{0, 0};
    MapWindowPoints(window_, behind_->window_, &here, 1);
    behind_->drawPicture(target, {-here.x, -here.y});
  }
  if (picture_) {
    const RECT shown = drawPicture(target, {0, 0});
    const UINT dpi = GetDpiForWindow(window_);
    if (showingProgress_) drawProgressOverlay(target, shown, percent_, dpi);
    if (GetFocus() == window_) {
      forEachFocusMarkPixel(shown.right - shown.left, shown.bottom - shown.top,
                            MulDiv(kFocusMarkInset, dpi, 96), [&](int x, int y, bool white) {
                              SetPixelV(target, shown.left + x, shown.top + y,
                                        white ? RGB(255, 255, 255) : RGB(0, 0, 0));
                            });
    }
  }
  EndPaint(window_, &paint);
}

RECT PictureBox::drawPicture(HDC target, POINT at) const {
  if (!picture_) return {at.x, at.y, at.x, at.y};
  const SIZE size = pictureSize();
  const UINT dpi = GetDpiForWindow(window_);
  const RECT shown = {at.x, at.y, at.x + MulDiv(size.cx, dpi, 96), at.y + MulDiv(size.cy, dpi, 96)};
  const HDC source = CreateCompatibleDC(target);
  const HGDIOBJ previous = SelectObject(source, picture_.get());
  SetStretchBltMode(target, HALFTONE);
  StretchBlt(target, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top,
             source, 0, 0, size.cx, size.cy, SRCCOPY);
  SelectObject(source, previous);
  DeleteDC(source);
  return shown;
}

// A click is a press and a release on the box, as with a button: sliding off before letting go
// cancels it.
void PictureBox::mouseDown() {
  SetFocus(window_);
  SetCapture(window_);
  pressed_ = true;
}

void PictureBox::mouseUp(LPARAM at) {
  const bool wasPressed = pressed_;
  ReleaseCapture();  // clears pressed_ through WM_CAPTURECHANGED
  RECT client;
  GetClientRect(window_, &client);
  const POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (wasPressed && PtInRect(&client, point)) clicked();
}

// As a push button: Enter (the keypad's too, the same virtual key) clicks at once, Space when it
// is let go, so that Space held down and moved off with Tab clicks nothing. A key held down
// clicks once, not at each repeat (bit 30: the key was already down).
bool PictureBox::keyDown(WPARAM key, LPARAM flags) {
  if (!button_ || (key != VK_RETURN && key != VK_SPACE)) return false;
  const bool repeat = (flags & (1 << 30)) != 0;
  if (repeat) return true;
  if (key == VK_RETURN) {
    clicked();
  } else {
    spacePressed_ = true;
  }
  return true;
}

bool PictureBox::keyUp(WPARAM key) {
  if (!button_ || key != VK_SPACE) return false;
  if (spacePressed_) {
    spacePressed_ = false;
    clicked();
  }
  return true;
}

void PictureBox::clicked() {
  SendMessageW(GetParent(window_), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window_), kPictureClicked),
               reinterpret_cast<LPARAM>(window_));
}
