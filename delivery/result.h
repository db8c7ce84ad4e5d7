#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

enum class FailureKind {
  NoDisplay,          // there is no desktop to reach (no X11 display)
  WindowNotFound,     // no top-level window has a matching title
  NotBroughtForward,  // the window exists but did not take the keyboard focus
  MalformedKeys,      // the text breaks the keystroke notation
  FocusMoved,         // the focus left the target while typing; part of the keys were sent
  KeyboardFailure,    // the desktop refused the synthesized keys
  Stopped,            // the program asked the send to stop (its window is closing)
  NotVerified,        // the receiving box does not hold what was typed; no Enter was pressed
};

struct Failure {
  FailureKind kind;
  std::string message;  // UTF-8, in plain words for the user: what happened and what to do
  // How many key presses of the failed call reached the target before it stopped; the keys after
  // them were not sent.
  std::size_t keysTyped = 0;
  // Set with WindowNotFound on a Wayland session: only its X11 windows (XWayland's) were searched;
  // its Wayland windows cannot be seen, let alone typed into.
  bool x11WindowsOnly = false;
  // Where the message quotes what the user typed (a dialog may show it): the same failure in words
  // for the log, with positions and counts only. Empty when the message quotes nothing typed.
  std::string logMessage = {};

  // What the log may hold of this failure.
  const std::string& forLog() const { return logMessage.empty() ? message : logMessage; }

  bool operator==(const Failure&) const = default;
};

// The outcome of a desktop operation: success, or the reason in words a user can act on.
class [[nodiscard]] Result {
 public:
  static Result success() { return Result(std::nullopt); }
  static Result failure(FailureKind kind, std::string message, std::size_t keysTyped = 0) {
    return Result(Failure{kind, std::move(message), keysTyped});
  }
  static Result failure(Failure failure) { return Result(std::move(failure)); }

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }

 private:
  explicit Result(std::optional<Failure> failure) : failure_(std::move(failure)) {}
  std::optional<Failure> failure_;
};
