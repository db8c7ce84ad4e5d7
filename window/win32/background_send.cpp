#include "background_send.h"

#include <utility>

#include "send_action.h"

BackgroundSend::BackgroundSend(DesktopServices& desktop, HWND window)
    : desktop_(desktop), window_(window) {
  desktop_.setProgressListener([window](std::size_t keysTyped, std::size_t keysTotal) {
    PostMessageW(window, kSendProgressMessage, static_cast<WPARAM>(keysTyped),
                 static_cast<LPARAM>(keysTotal));
  });
}

bool BackgroundSend::start(KeyString line) {
  if (busy()) return false;
  outcome_.reset();
  worker_ = std::thread([this, line = std::move(line)] {
    outcome_ = sendComposedLine(line, desktop_);
    PostMessageW(window_, kSendDoneMessage, 0, 0);
  });
  return true;
}

Result BackgroundSend::finish() {
  if (worker_.joinable()) worker_.join();
  if (!outcome_) return Result::success();
  Result outcome = std::move(*outcome_);
  outcome_.reset();
  return outcome;
}

void BackgroundSend::stop() {
  if (!worker_.joinable()) return;
  desktop_.requestStop();
  worker_.join();
}
