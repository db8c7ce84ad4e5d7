#include "typing_session.h"

#include <algorithm>

#include "messages.h"
#include "text_box_progress.h"

namespace {

// Key actions between two checks of the foreground window, and how many of them may wait in the
// receiving box's queue: a focus that moves costs at most these many keys in the wrong place,
// and the box always has keys to take.
constexpr std::size_t kActionsPerBatch = 16;
constexpr std::size_t kActionsAhead = 2 * kActionsPerBatch;

HKL layoutOf(HWND window) { return GetKeyboardLayout(GetWindowThreadProcessId(window, nullptr)); }

bool sameKey(const INPUT& a, const INPUT& b) {
  const bool unicode = a.ki.dwFlags & KEYEVENTF_UNICODE;
  if (unicode != static_cast<bool>(b.ki.dwFlags & KEYEVENTF_UNICODE)) return false;
  return unicode ? a.ki.wScan == b.ki.wScan : a.ki.wVk == b.ki.wVk;
}

}  // namespace

TypingSession::TypingSession(HWND target) : target_(target), writer_(layoutOf(target)) {}

TypingSession::~TypingSession() {
  if (!stillDown_.empty())
    SendInput(static_cast<UINT>(stillDown_.size()), stillDown_.data(), sizeof(INPUT));
}

// A modifier the user still holds would turn the keys we send into shortcuts (Shift with an arrow
// selects); it is let go, as the user will do a moment later anyway.
void TypingSession::releaseKeysTheUserHolds() {
  constexpr WORD kModifierKeys[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                    VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
  std::vector<INPUT> releases;
  for (const WORD key : kModifierKeys)
    if (GetAsyncKeyState(key) & 0x8000) releases.push_back(writer_.release(key));
  if (!releases.empty()) send(releases);
}

bool TypingSession::send(std::vector<INPUT>& events) {
  const UINT taken = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
  if (taken == events.size()) return true;
  // The keys pressed among the events taken and not released there.
  for (UINT i = 0; i < taken; ++i) {
    const INPUT& event = events[i];
    const auto released = [&](const INPUT& up) { return sameKey(up, event); };
    if (event.ki.dwFlags & KEYEVENTF_KEYUP) {
      std::erase_if(stillDown_, released);
    } else if (std::ranges::none_of(stillDown_, released)) {
      INPUT up = event;
      up.ki.dwFlags |= KEYEVENTF_KEYUP;
      stillDown_.push_back(up);
    }
  }
  return false;
}

Result TypingSession::type(const std::vector<KeyAction>& actions, const Control& control) {
  const std::size_t total = actions.size();
  if (GetForegroundWindow() != target_)
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(0, total), 0);
  releaseKeysTheUserHolds();
  TextBoxProgress box(target_);
  // Where the box tells how much of it took, that is the count; else what was handed over.
  const auto focusMoved = [&](std::size_t sent) {
    const std::size_t reached = box.actionsTaken().value_or(sent);
    return Result::failure(FailureKind::FocusMoved, messages::focusMoved(reached, total), reached);
  };
  std::vector<INPUT> events;
  for (std::size_t typed = 0; typed < total;) {
    if (control.stopRequested && control.stopRequested())
      return Result::failure(FailureKind::Stopped, messages::stopped(typed, total), typed);
    const std::size_t end = std::min(total, typed + kActionsPerBatch);
    events.clear();
    for (std::size_t i = typed; i < end; ++i) {
      box.sending(actions[i]);
      writer_.append(actions[i], events);
    }
    if (!send(events))
      return Result::failure(FailureKind::KeyboardFailure, messages::keysRefused(typed, total),
                             typed);
    typed = end;
    box.waitUntilWithin(kActionsAhead);
    if (GetForegroundWindow() != target_) return focusMoved(typed);
    if (control.progress) control.progress(typed, total);
  }
  box.waitUntilWithin(0);
  if (GetForegroundWindow() != target_ && box.actionsTaken() != total) return focusMoved(total);
  return Result::success();
}
