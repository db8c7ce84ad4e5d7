#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "key_events.h"
#include "key_string.h"
#include "result.h"

// Typing into one window that must stay in front. Keys go in batches, no faster than a text box
// that can be followed takes them; between batches the session checks that the window is still
// the foreground window, asks whether to stop, and reports progress. Whatever happens, no key it
// pressed is left down when it ends.
class TypingSession {
 public:
  struct Control {
    std::function<bool()> stopRequested;
    std::function<void(std::size_t keysTyped, std::size_t keysTotal)> progress;
  };

  // `control` is the control of the target that holds the keyboard focus as typing begins: it
  // must hold it until the Enter.
  TypingSession(HWND target, HWND control);
  ~TypingSession();
  TypingSession(const TypingSession&) = delete;
  TypingSession& operator=(const TypingSession&) = delete;

  // Types the actions in order. On failure the Result says how many of them were typed.
  Result type(const std::vector<KeyAction>& actions, const Control& control);

  // Presses the Enter of a line of `lineLength` keys that is in the box now, while the window is
  // in front. Once the desktop took it, the send is done: what the window does then (its box
  // closes, the focus moves) is no failure.
  Result pressEnterAfter(std::size_t lineLength);

 private:
  void releaseKeysTheUserHolds();
  // Where the focus went when it left the control (a dialog of the chat, another of its controls,
  // no control); none while the control still holds it.
  std::optional<Result> focusLeftControl(std::size_t count, std::size_t total) const;
  // Hands the events to the desktop; false when it took fewer than all of them.
  bool send(std::vector<INPUT>& events);

  HWND target_;
  HWND control_;
  KeyEventWriter writer_;
  // Key-up events for keys that went down in a batch the desktop did not take whole.
  std::vector<INPUT> stillDown_;
};
