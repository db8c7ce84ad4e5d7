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
#include <vector>

#include "bridge_protocol.h"
#include "desktop_services.h"
#include "process_lifetimes.h"
#include "result.h"
#include "wine_process.h"

// Our Windows helper, running in one Wine prefix with that prefix's own Wine, reached over its
// standard input and output. It serves the Wine processes whose windows it types into, and ends
// when the last of them has ended, so that the prefix ends with the chat as if we were not there;
// it ends too when this object goes, and on its own when our end of its input closes (the program
// was killed).
class WineBridgeProcess {
 public:
  struct Launch {
    std::filesystem::path helper;  // our .exe, where nobody else can change it
    WineProcess wine;              // its loaderFile is what runs
    std::string display;           // DISPLAY for the helper: the display of the chat window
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

  // Types the line (and its Enter, where it asks for one) into the Wine window that has this X11
  // window id, and waits until the helper says how it went.
  Outcome type(std::uint64_t x11Window, const LineRequest& line, const ProgressListener& progress);

  // From any thread: the send under way stops at its next batch.
  void stop();

  // From any thread: the helper now also serves this process (the chat's), and lives until it
  // has ended too.
  void serve(pid_t process);

  // From any thread: the helper ends as soon as this process (the prefix's wineserver) ends; the
  // Wine processes of the prefix may linger for a while without it, the helper among them.
  void endWith(pid_t process);

  // False once the helper has ended, died or broke the protocol; a new one must be started.
  bool alive();

  pid_t pid() const { return pid_; }

 private:
  WineBridgeProcess(pid_t pid, int pidFd, int toHelper, int fromHelper);
  bool write(const bridge::Request& request);
  // The next reply; none when the helper is silent until the deadline, gone, or answers with
  // something that is no reply.
  std::optional<bridge::Reply> read(std::chrono::steady_clock::time_point deadline);
  bool waitUntilReady();
  Outcome stoppedAfter(std::size_t typed, std::size_t total);
  bool reap(bool wait);
  void end();
  void lifetimesEnded(ProcessLifetimes::Ended because);

  const pid_t pid_;
  const int pidFd_;       // the helper's process, to wait for it (it is never reaped before)
  int toHelper_;          // under writing_
  const int fromHelper_;  // read by the sending thread alone, closed by the destructor
  bridge::Decoder decoder_;
  std::mutex writing_;
  std::mutex exiting_;
  bool reaped_ = false;  // under exiting_
  bool ready_ = false;
  std::atomic<bool> alive_ = true;
  // Ends the helper, mid-send or not, once the last chat it served has ended or the prefix's
  // wineserver has: the keys it would still type have no window to go to. Gone first when this
  // object goes.
  std::unique_ptr<ProcessLifetimes> lifetimes_;
};
