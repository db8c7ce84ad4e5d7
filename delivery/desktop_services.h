#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <vector>

#include "key_string.h"
#include "result.h"

// One line for the chat, read once from the notation: its key presses, and whether Enter follows
// them. Line and Enter go down as one request, so that a backend that checks the line before the
// Enter knows which Enter belongs to which line, and what happens after the Enter was delivered
// (the box closes, the focus moves) is no failure of the send.
struct LineRequest {
  std::vector<KeyAction> keys;
  bool thenEnter = false;
};

// What the desktop does for us: bring another program's window forward, and type into it.
//
// A send may take long (a slow receiver, a long line), so the window calls activateWindow and
// typeLine from a thread of its own. requestStop() and the progress listener are the only
// members meant for another thread.
class DesktopServices {
 public:
  // Called from the sending thread between batches of keys: how many key presses of the current
  // line went in, of how many (its Enter not counted).
  using ProgressListener = std::function<void(std::size_t keysTyped, std::size_t keysTotal)>;

  virtual ~DesktopServices() = default;

  // Finds the top-level window whose title equals the text ignoring case, or else begins with it
  // where a word of the title ends, and brings it to the front. Succeeds only once that window
  // holds the keyboard focus, so that keys sent next reach it.
  virtual Result activateWindow(std::u16string_view title) = 0;

  // Brings a window of this program forward the way activateWindow brings another program's, for
  // one that opens while another program's window is in front: the start-up notice, opened just
  // after the chat window was brought forward, which some window managers would keep under it.
  // The id is the window system's own (an X window id). Where a program's new window opens in
  // front anyway (Windows, for the program the user started), there is nothing to do.
  virtual Result activateOwnWindow(std::uint64_t /*window*/) { return Result::success(); }

  // The window system's time of the user's action that the next activations answer (on X11 the
  // server time of the click on the send picture); 0 for none, as at start-up. Window managers
  // weigh an activation by it. Set from the window's thread before the send starts.
  void setUserActionTime(std::uint32_t time) { userActionTime_ = time; }

  // Types the line's key presses into the focused window (the one activateWindow brought forward),
  // then Enter when the request asks for it: only once the line is known to have arrived, where the
  // backend can tell. Counts in a failure (Failure::keysTyped, "N of M characters") are of the
  // line's keys alone.
  virtual Result typeLine(const LineRequest& line) = 0;

  // Types the key presses that the keystroke-notation text denotes, as one line with no Enter of
  // its own. Fails without typing anything when the text breaks the notation.
  Result sendKeystrokes(std::u16string_view keys);

  // The way the last line went, for the log: "through X11", and with a route not taken
  // the reason ("through X11, not the Wine helper: ..."). Empty where there is only one way.
  virtual std::string routeTaken() const { return {}; }

  // From any thread, when the program is closing: the send under way stops at its next batch, with
  // its keys released and the keyboard as it was, and fails with FailureKind::Stopped; so does
  // every later call. It cannot be taken back, so no stop is lost to a send that starts just after.
  void requestStop() {
    stopRequested_ = true;
    onStopRequested();
  }

  // Set before a send starts, not during one.
  void setProgressListener(ProgressListener listener) { progress_ = std::move(listener); }

 protected:
  // Services that hand the typing on to others (another backend, a helper process) pass the stop
  // on here; it may run on any thread.
  virtual void onStopRequested() {}

  // Backends call these between batches.
  bool stopRequested() const { return stopRequested_; }
  std::uint32_t userActionTime() const { return userActionTime_; }
  void reportProgress(std::size_t keysTyped, std::size_t keysTotal) const {
    if (progress_) progress_(keysTyped, keysTotal);
  }

 private:
  std::atomic<bool> stopRequested_ = false;
  std::atomic<std::uint32_t> userActionTime_ = 0;
  ProgressListener progress_;
};

// The desktop services of the platform this program was built for (X11 on Linux, Win32 on
// Windows); the backend is chosen when the program is built.
std::unique_ptr<DesktopServices> makeDesktopServices();
