#pragma once

#include <windows.h>

#include <optional>
#include <thread>

#include "desktop_services.h"
#include "key_string.h"

// Sends composed lines on a thread of its own, one at a time, so that the window stays responsive
// however long the typing takes. It tells the window by posted messages: kSendProgressMessage
// (wParam keys typed, lParam keys in all) between batches, kSendDoneMessage at the end.
class BackgroundSend {
 public:
  static constexpr UINT kSendProgressMessage = WM_APP + 10;
  static constexpr UINT kSendDoneMessage = WM_APP + 11;

  BackgroundSend(DesktopServices& desktop, HWND window);
  ~BackgroundSend();
  BackgroundSend(const BackgroundSend&) = delete;
  BackgroundSend& operator=(const BackgroundSend&) = delete;

  bool busy() const { return worker_.joinable(); }

  // Starts sending the line; false, with nothing started, while a send is under way.
  bool start(KeyString line);

  // On kSendDoneMessage: the outcome of the send that ended.
  Result finish();

  // When the window closes: the send under way stops at its next batch, with its keys released,
  // and is waited for.
  void stop();

 private:
  void waitForWorker();

  DesktopServices& desktop_;
  HWND window_;
  HANDLE finished_;  // set by the worker as its last act
  std::thread worker_;
  std::optional<Result> outcome_;  // written by the worker, read after joining it
};
