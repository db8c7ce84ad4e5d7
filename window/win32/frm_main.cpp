#include "frm_main.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "change_handling.h"
#include "control_messages.h"
#include "frm_main_texts.h"
#include "resource_ids.h"
#include "send_action.h"
#include "wide_text.h"
#include "window_layout.h"

namespace {

constexpr wchar_t kClassName[] = L"ZornivexMainWindow";
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressDelayMs = 500;  // a shorter send shows no progress

}  // namespace

frmMain::frmMain(DesktopServices& desktop, Alerts alerts)
    : desktop_(desktop),
      alerts_(std::move(alerts)),
      window_(createFrame()),
      Picture1(window_, kPicture1, IDR_BACKGROUND_PICTURE),
      cmdButton(window_, kCmdButton, IDR_SEND_PICTURE),
      Text1(window_, kText1, toUtf16(kPrompt)),
      Text2(window_, kText2, u""),
      Text3(window_, kText3, u""),
      send_(desktop_, window_) {
  setUpFrame();
  placeControls();
  stackFrontToBack();
  setUpBoxes();
  nameControls();
  cmdButton.showOver(Picture1);
  routeEvents();
  Picture1.setFocus();
  focused_ = Picture1.handle();
}

frmMain::~frmMain() {
  if (IsWindow(window_)) close();
}

void frmMain::load() {
  // No chat window yet is not a fault at start-up: the user may open it later, and a click on the
  // send picture says so if it is still missing.
  logStartUpActivation(desktop_.activateWindow(kStartUpChatWindowTitle));
  alerts_.showNotice(wideFromUtf8(kNoticeText));
}

void frmMain::show(int how) { ShowWindow(window_, how); }

HWND frmMain::createFrame() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (!GetClassInfoExW(instance, kClassName, &windowClass)) {
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_ZORNIVEX));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ZORNIVEX),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENUTEXT + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
  }
  return CreateWindowExW(0, kClassName, wideFromUtf8(kMainWindowCaption).c_str(), kFrameStyle,
                         CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
}

void frmMain::setUpFrame() {
  const RECT frame = frameForClientArea(window_);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Places and fonts follow the window's screen density.
void frmMain::placeControls() {
  const UINT dpi = GetDpiForWindow(window_);
  for (const ControlDesign& design : kControlDesign) {
    const RECT at = scaled(boundsOf(design), dpi);
    SetWindowPos(GetDlgItem(window_, idOf(design.control)), nullptr, at.left, at.top,
                 at.right - at.left, at.bottom - at.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The boxes are given the new font before the old one goes.
  Font font = messageFont(dpi);
  for (const EditTextBox* box : {&Text1, &Text2, &Text3}) {
    SendMessageW(box->handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  font_ = std::move(font);
}

void frmMain::stackFrontToBack() {
  // Each one raised above those before it, so the last one of the design ends up in front.
  for (const ControlDesign& design : kControlDesign) {
    SetWindowPos(GetDlgItem(window_, idOf(design.control)), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void frmMain::setUpBoxes() {
  Text3.setMaxLength(kComposedLineLimit);
  Text3.refuseWhatDoesNotFit([this] { alerts_.beep(); });
}

void frmMain::nameControls() {
  const auto words = [](frmMainControl control, auto& target) {
    const ControlWords said = wordsFor(control);
    target.nameForScreenReaders(wideFromUtf8(said.name), wideFromUtf8(said.description));
  };
  words(frmMainControl::Picture1, Picture1);
  words(frmMainControl::cmdButton, cmdButton);
  words(frmMainControl::Text1, Text1);
  words(frmMainControl::Text2, Text2);
  words(frmMainControl::Text3, Text3);
  cmdButton.actAsButton();
}

void frmMain::routeEvents() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK frmMain::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until routeEvents the window is not ours yet: the controls are still being made.
  auto* self = reinterpret_cast<frmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->handle(message, wParam, lParam)
              : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT frmMain::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      activated(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case kMoveFocusMessage:
      moveFocus(wParam != FALSE);
      return 0;
    case BackgroundSend::kSendProgressMessage:
      sendProgress(static_cast<std::size_t>(wParam), static_cast<std::size_t>(lParam));
      return 0;
    case BackgroundSend::kSendDoneMessage:
      sendDone();
      return 0;
    case WM_TIMER:
      if (wParam == kProgressTimer) showProgress();
      return 0;
    case WM_DPICHANGED:
      dpiChanged(*reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void frmMain::command(WORD id, WORD code) {
  if (id == kText1 && code == EN_CHANGE) Text1_Change();
  if (id == kCmdButton && code == kPictureClicked) cmdButton_Click();
}

// A plain window gives the focus to itself when activated; the control that had it gets it back,
// as in a dialog.
void frmMain::activated(bool active) {
  if (active) {
    if (IsWindow(focused_)) SetFocus(focused_);
  } else if (const HWND focus = GetFocus(); focus && GetParent(focus) == window_) {
    focused_ = focus;
  }
}

// Tab follows the tab order, which is not the stacking order that Windows' own dialog keys follow.
void frmMain::moveFocus(bool backwards) {
  std::array<HWND, tabOrder().size()> order{};
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = GetDlgItem(window_, idOf(tabOrder()[i]));
  constexpr int count = static_cast<int>(order.size());
  int at = 0;
  while (at < count && order[at] != GetFocus()) ++at;
  const int next = at == count ? 0 : (at + (backwards ? count - 1 : 1)) % count;
  SetFocus(order[next]);
  focused_ = order[next];
  // A box reached with Tab has its text selected, ready to be typed over.
  if (order[next] != Picture1.handle() && order[next] != cmdButton.handle()) {
    SendMessageW(order[next], EM_SETSEL, 0, -1);
  }
}

void frmMain::dpiChanged(const RECT& suggested) {
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  placeControls();
}

// The send under way stops at its next batch and is waited for, so that no key is left down and no
// thread outlives the window.
void frmMain::close() {
  KillTimer(window_, kProgressTimer);
  send_.stop();
  DestroyWindow(window_);
}

void frmMain::Text1_Change() {
  // The typed character stays in Text1, so the user sees what did not go in.
  if (handleText1Change(Text1, Text2, Text3) == ChangeOutcome::DoesNotFit) alerts_.beep();
}

// A click while a line is being sent starts nothing.
void frmMain::cmdButton_Click() {
  if (!send_.start(Text3.text())) return;
  keysTyped_ = keysTotal_ = 0;
  SetTimer(window_, kProgressTimer, kProgressDelayMs, nullptr);
}

void frmMain::sendProgress(std::size_t keysTyped, std::size_t keysTotal) {
  keysTyped_ = keysTyped;
  keysTotal_ = keysTotal;
  if (showingProgress_) showProgress();
}

// A send that takes longer than a moment shows how far it is on the send picture.
void frmMain::showProgress() {
  KillTimer(window_, kProgressTimer);
  if (!send_.busy()) return;
  showingProgress_ = true;
  cmdButton.showProgress(keysTotal_ ? static_cast<int>(keysTyped_ * 100 / keysTotal_) : -1);
}

void frmMain::sendDone() {
  KillTimer(window_, kProgressTimer);
  const Result sent = send_.finish();
  cmdButton.hideProgress();
  showingProgress_ = false;
  // A send stops only when the window is closing; the user who closed it needs no message.
  if (!sent && sent.failure().kind != FailureKind::Stopped) {
    alerts_.showFailure(window_, wideFromUtf8(sent.failure().message));
  }
}
