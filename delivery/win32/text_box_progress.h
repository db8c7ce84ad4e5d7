#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "key_string.h"

// How far the receiving text box has got with the keys sent to it, in the common case: the
// focused control of the window is an edit or RichEdit control, and the keys are characters.
// SendInput returns as soon as the keys are queued, and a slow box (Wine's edit control needs a
// millisecond a character on long lines) may have thousands still queued; Wine hands queued keys
// to whichever window is in front when they are taken. Keeping that queue short keeps a focus
// change from sending more than a few keys elsewhere, and the box's length tells exactly how many
// characters it took. Where the box cannot be followed (another kind of control, a named key, a
// box that stops growing), typing goes on unpaced.
class TextBoxProgress {
 public:
  explicit TextBoxProgress(HWND target);

  // Notes one key action about to be sent; one that is not a plain character ends the following.
  void sending(const KeyAction& action);

  // Waits until the box has taken all but the last `ahead` actions sent, or the window is no longer
  // in front.
  void waitUntilWithin(std::size_t ahead);

  // How many of the actions sent the box has taken; nothing when it cannot tell.
  std::optional<std::size_t> actionsTaken() const;

  // The box whose length is followed; none when it is not (or no longer) followed.
  HWND followedBox() const { return following_ ? box_ : nullptr; }

 private:
  std::optional<long> length() const;
  void stopFollowing() { following_ = false; }
  std::chrono::microseconds expectedWait(long missing, long gained) const;

  HWND target_;
  HWND box_ = nullptr;
  bool following_ = false;
  long startLength_ = 0;
  // The UTF-16 length the box gains with each action sent, summed from the first.
  std::vector<long> gainAfter_;
  std::chrono::steady_clock::time_point firstSent_;
};
