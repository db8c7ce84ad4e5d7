#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_protocol.h"
#include "result.h"
#include "wine_process.h"

// Our Windows helper, running in one Wine prefix with that prefix's own Wine, reached over its
// standard input and output. Started once and kept while the program runs; it ends when this
// object goes, and on its own when our end of its input closes (the program was killed).
class WineBridgeProcess {
 public:
  struct Launch {
    std::filesystem::path helper;  // our .exe
    WineProcess wine;
    std::string display;  // DISPLAY for the helper: the display of the chat window
    std::string wineDebug = "-all";
  };

  // How a send through the helper ended.
  struct Outcome {
    Result result = Result::success();
    // Nothing at all was typed and the helper cannot serve this window: the caller may type the
    // keys another way. Never set once the helper has begun to type.
    bool routeUnavailable = false;
    std::string whyUnavailable;
  };

  using ProgressListener = std::function<void(std::size_t typed, std::size_t total)>;

  // Starts the helper in the background: returns at once; the first send waits for it to be
  // ready. Null, with the reason, when it cannot even be started.
  static std::unique_ptr<WineBridgeProcess> start(const Launch& launch, std::string& whyNot);

  ~WineBridgeProcess();
  WineBridgeProcess(const WineBridgeProcess&) = delete;
  WineBridgeProcess& operator=(const WineBridgeProcess&) = delete;

  // Types the keys into the Wine window that has this X11 window id, and waits until the helper
  // says how it went.
  Outcome type(std::uint64_t x11Window, std::u16string_view keys, const ProgressListener& progress);

  // From any thread: the send under way stops at its next batch.
  void stop();

  // False once the helper has died or broke the protocol; a new one must be started.
  bool alive();

  pid_t pid() const { return pid_; }

 private:
  WineBridgeProcess(pid_t pid, int toHelper, int fromHelper);
  bool write(const bridge::Message& message);
  std::optional<bridge::Message> read(std::chrono::steady_clock::time_point deadline);
  bool waitUntilReady();
  void end();

  pid_t pid_;
  int toHelper_;
  int fromHelper_;
  bridge::Decoder decoder_;
  std::mutex writing_;
  bool ready_ = false;
  std::atomic<bool> alive_ = true;
};
