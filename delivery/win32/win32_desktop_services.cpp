#include <windows.h>

#include <optional>

#include "chat_focus.h"
#include "foreground.h"
#include "integrity.h"
#include "keyboard_watch.h"
#include "messages.h"
#include "text_encoding.h"
#include "typed_text_check.h"
#include "typing_session.h"
#include "win32_delivery.h"
#include "window_search.h"

namespace {

HWND handleOf(NativeWindow window) { return reinterpret_cast<HWND>(window); }

std::string titleOf(HWND window) { return toUtf8(windowTitle(window)); }

class Win32DesktopServicesImpl final : public Win32DesktopServices {
 public:
  Result activateWindow(std::u16string_view title) override {
    activated_ = HWND{nullptr};
    const std::vector<WindowCandidate> candidates = findWindows(title);
    if (candidates.empty())
      return Result::failure(FailureKind::WindowNotFound, messages::windowNotFound(toUtf8(title)));
    return activate(candidates.front().window);
  }

  Result activateWindow(NativeWindow window) override {
    activated_ = HWND{nullptr};
    if (!IsWindow(handleOf(window)))
      return Result::failure(FailureKind::WindowNotFound, messages::windowClosed());
    return activate(handleOf(window));
  }

  Result typeLine(const LineRequest& line) override {
    // Keys meant for the window brought forward go nowhere else, even when another took its
    // place; after an activation that failed they go nowhere at all.
    if (activated_) return typeInto(*activated_, line);
    const HWND front = GetForegroundWindow();
    if (!front) return Result::failure(FailureKind::NotBroughtForward, messages::noWindowFocused());
    return typeInto(front, line);
  }

  Result typeLine(NativeWindow window, const LineRequest& line) override {
    return typeInto(handleOf(window), line);
  }

  void setTypingCheck(std::shared_ptr<TypingCheck> check) override { check_ = std::move(check); }

 private:
  Result activate(HWND window) {
    if (stopRequested()) return Result::failure(FailureKind::Stopped, messages::stopped(0, 0));
    if (!bringToForeground(window)) {
      // A dialog of the chat that takes the foreground back would get the keys.
      if (const HWND dialog = chatDialogInFront(window))
        return Result::failure(FailureKind::FocusMoved, messages::chatDialogOpen(titleOf(dialog)));
      return Result::failure(FailureKind::NotBroughtForward,
                             messages::notBroughtForward(titleOf(window)));
    }
    activated_ = window;
    return Result::success();
  }

  Result typeInto(HWND target, const LineRequest& line) {
    if (line.keys.empty() && !line.thenEnter) return Result::success();
    if (!target) return Result::failure(FailureKind::NotBroughtForward, messages::noTarget());
    if (!IsWindow(target) || GetForegroundWindow() != target)
      return Result::failure(FailureKind::NotBroughtForward,
                             messages::targetNotInFront(titleOf(target)));
    if (runsAboveUs(target))
      return Result::failure(FailureKind::KeyboardFailure,
                             messages::targetElevated(titleOf(target)));
    const NativeWindow native = reinterpret_cast<NativeWindow>(target);
    // From before the box is first looked at until the Enter: another's key in that time keeps
    // the Enter back.
    std::optional<KeyboardWatch> watch;
    if (line.thenEnter) watch.emplace();
    if (check_) {
      check_->setStopSignal([this] { return stopRequested(); });
      if (Result ready = check_->before(native, line.keys); !ready) return ready;
    }
    // The control that has the focus now is the one the line and its Enter must go to.
    const HWND control = chatFocusOf(target).control;
    {
      TypingSession session(target, control);
      const Result typed = session.type(line.keys, {[this] { return stopRequested(); },
                                                    [this](std::size_t done, std::size_t total) {
                                                      reportProgress(done, total);
                                                    }});
      if (!typed) return typed;
    }
    if (check_)
      if (Result arrived = check_->after(native, line.keys); !arrived) return arrived;
    if (!line.thenEnter) return Result::success();
    if (stopRequested())
      return Result::failure(FailureKind::Stopped,
                             messages::stopped(line.keys.size(), line.keys.size()),
                             line.keys.size());
    if (check_)
      if (Result unchanged = check_->beforeEnter(native); !unchanged) return unchanged;
    const Result entered = TypingSession(target, control).pressEnterAfter(line.keys.size());
    if (!entered) return entered;
    const KeyboardWatch::Enter enter = watch->enterOutcome();
    if (enter == KeyboardWatch::Enter::Withheld)
      return Result::failure(FailureKind::NotVerified,
                             messages::anotherKeyPressed(line.keys.size()), line.keys.size());
    // An Enter that passed beside another's key is in the chat all the same.
    if (check_) check_->enterPressed();
    if (enter == KeyboardWatch::Enter::PassedBesideAnother)
      return Result::failure(FailureKind::NotVerified,
                             messages::anotherKeyBesideTheEnter(line.keys.size()),
                             line.keys.size());
    return entered;
  }

  std::shared_ptr<TypingCheck> check_ = makeTypedTextCheck();
  // The window the last activation brought forward (nullptr when it failed); none before the
  // first activation.
  std::optional<HWND> activated_;
};

}  // namespace

std::unique_ptr<Win32DesktopServices> makeWin32DesktopServices() {
  return std::make_unique<Win32DesktopServicesImpl>();
}

std::unique_ptr<DesktopServices> makeDesktopServices() { return makeWin32DesktopServices(); }
