#include "background_send.h"

#include <utility>

#include "send_action.h"

BackgroundSend::BackgroundSend(DesktopServices& desktop, HWND window)
    : desktop_(desktop), window_(window), finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  desktop_.setProgressListener([window](std::size_t keysTyped, std::size_t keysTotal) {
    PostMessageW(window, kSendProgressMessage, static_cast<WPARAM>(keysTyped),
                 static_cast<LPARAM>(keysTotal));
  });
}

bool BackgroundSend::start(KeyString line) {
  if (busy()) return false;
  outcome_.reset();
  ResetEvent(finished_);
  worker_ = std::thread([this, line = std::move(line)] {
    outcome_ = sendComposedLine(line, desktop_);
    PostMessageW(window_, kSendDoneMessage, 0, 0);
    SetEvent(finished_);
  });
  return true;
}

Result BackgroundSend::finish() {
  if (worker_.joinable()) waitForWorker();
  if (!outcome_) return Result::success();
  Result outcome = std::move(*outcome_);
  outcome_.reset();
  return outcome;
}

BackgroundSend::~BackgroundSend() {
  stop();
  CloseHandle(finished_);
}

void BackgroundSend::stop() {
  if (!worker_.joinable()) return;
  desktop_.requestStop();
  waitForWorker();
}

// The worker may be asking one of our windows something (looking for the chat window by title
// sends WM_GETTEXT to the windows of its own process), which is answered only while this thread
// handles sent messages; a plain join would wait for it forever.
void BackgroundSend::waitForWorker() {
  while (MsgWaitForMultipleObjects(1, &finished_, FALSE, INFINITE, QS_SENDMESSAGE) ==
         WAIT_OBJECT_0 + 1) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  worker_.join();
}
