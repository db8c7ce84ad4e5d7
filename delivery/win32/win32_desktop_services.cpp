#include <windows.h>

#include <optional>

#include "foreground.h"
#include "integrity.h"
#include "key_string.h"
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

  Result sendKeystrokes(std::u16string_view keys) override {
    // Keys meant for the window brought forward go nowhere else, even when another took its
    // place; after an activation that failed they go nowhere at all.
    if (activated_) return typeInto(*activated_, keys);
    const HWND front = GetForegroundWindow();
    if (!front) {
      // The keys are read first all the same: a mistake in them is the one to report.
      if (const KeyActions read = readKeyString(keys); !read.ok())
        return Result::failure(FailureKind::MalformedKeys,
                               messages::malformedKeys(read.error->message));
      return Result::failure(FailureKind::NotBroughtForward, messages::noWindowFocused());
    }
    return typeInto(front, keys);
  }

  Result sendKeystrokes(NativeWindow window, std::u16string_view keys) override {
    return typeInto(handleOf(window), keys);
  }

  void setTypingCheck(std::shared_ptr<TypingCheck> check) override { check_ = std::move(check); }

 private:
  Result activate(HWND window) {
    if (stopRequested()) return Result::failure(FailureKind::Stopped, messages::stopped(0, 0));
    if (!bringToForeground(window))
      return Result::failure(FailureKind::NotBroughtForward,
                             messages::notBroughtForward(titleOf(window)));
    activated_ = window;
    return Result::success();
  }

  Result typeInto(HWND target, std::u16string_view keys) {
    const KeyActions read = readKeyString(keys);
    if (!read.ok())
      return Result::failure(FailureKind::MalformedKeys,
                             messages::malformedKeys(read.error->message));
    if (read.actions.empty()) return Result::success();
    if (!target) return Result::failure(FailureKind::NotBroughtForward, messages::noTarget());
    if (!IsWindow(target) || GetForegroundWindow() != target)
      return Result::failure(FailureKind::NotBroughtForward,
                             messages::targetNotInFront(titleOf(target)));
    if (runsAboveUs(target))
      return Result::failure(FailureKind::KeyboardFailure,
                             messages::targetElevated(titleOf(target)));
    const NativeWindow native = reinterpret_cast<NativeWindow>(target);
    if (check_)
      if (Result ready = check_->before(native, read.actions); !ready) return ready;
    Result typed = Result::success();
    {
      TypingSession session(target);
      typed = session.type(read.actions, {[this] { return stopRequested(); },
                                          [this](std::size_t done, std::size_t total) {
                                            reportProgress(done, total);
                                          }});
    }
    if (!typed || !check_) return typed;
    return check_->after(native, read.actions);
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
