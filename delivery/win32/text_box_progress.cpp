#include "text_box_progress.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "text_box_queries.h"

namespace {

using Clock = std::chrono::steady_clock;

// A box that does not grow past its longest for this long is not taking our characters (a length
// limit, a filter): it is no longer followed.
constexpr std::chrono::milliseconds kStall{1000};

// An answer to a length query takes microseconds; a box that takes longer is busy or hung.
constexpr UINT kQueryTimeoutMs = 500;

// What a plain character adds to the box's length; nothing for keys that edit or move.
std::optional<long> gainOf(const KeyAction& action) {
  const auto* c = std::get_if<char32_t>(&action.key);
  if (!c || (action.modifiers & (Ctrl | Alt)) || *c == U'\t' || *c == U'\r' || *c == U'\n')
    return std::nullopt;
  return *c > 0xFFFF ? 2 : 1;
}

}  // namespace

TextBoxProgress::TextBoxProgress(HWND target) : target_(target) {
  const HWND focused = text_box::focusedControlOf(target);
  if (!focused || !text_box::isTextBox(focused)) return;
  box_ = focused;
  const auto before = length();
  const auto selection = before ? text_box::selection(box_, kQueryTimeoutMs) : std::nullopt;
  if (!selection) return;
  // The first character replaces a selection.
  startLength_ = *before - static_cast<long>(selection->end - selection->start);
  following_ = true;
}

std::optional<long> TextBoxProgress::length() const {
  const auto answer = text_box::length(box_, kQueryTimeoutMs);
  if (!answer) return std::nullopt;
  return static_cast<long>(*answer);
}

void TextBoxProgress::sending(const KeyAction& action) {
  if (!following_) return;
  const auto gain = gainOf(action);
  if (!gain) return stopFollowing();
  if (gainAfter_.empty()) firstSent_ = Clock::now();
  gainAfter_.push_back((gainAfter_.empty() ? 0 : gainAfter_.back()) + *gain);
}

void TextBoxProgress::waitUntilWithin(std::size_t ahead) {
  if (!following_ || gainAfter_.size() <= ahead) return;
  const long wanted = startLength_ + gainAfter_[gainAfter_.size() - ahead - 1];
  // Only a length never reached before counts as taking our characters: a box that its program
  // keeps changing (a draft rewritten, lines taken out) changes all the time without growing.
  long longest = -1;
  auto lastGrowth = Clock::now();
  for (unsigned round = 0; following_ && GetForegroundWindow() == target_; ++round) {
    const auto now = length();
    if (!now) return stopFollowing();
    if (*now >= wanted) return;
    if (*now > longest) {
      longest = *now;
      lastGrowth = Clock::now();
    } else if (Clock::now() - lastGrowth > kStall) {
      return stopFollowing();
    }
    constexpr std::chrono::microseconds kShortest{1000}, kLongest{20'000};
    const auto pause = expectedWait(wanted - *now, *now - startLength_);
    if (pause < kShortest && round < 20)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::clamp(pause, kShortest, kLongest));
  }
}

// Every question goes ahead of the characters in the box's queue and wakes it, so a slow box is
// asked again about when half of what it still lacks should have arrived at the pace it has kept
// so far; the characters queued beyond `ahead` keep it busy meanwhile. Nothing is known of a box
// that has taken nothing yet.
std::chrono::microseconds TextBoxProgress::expectedWait(long missing, long gained) const {
  if (gained <= 0) return {};
  const auto perUnit =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - firstSent_) / gained;
  return perUnit * missing / 2;
}

std::optional<std::size_t> TextBoxProgress::actionsTaken() const {
  if (!following_) return std::nullopt;
  // Characters sent before the focus moved may still be on their way into the box (up to a
  // batch and the ones ahead, which a slow box takes in a few hundred milliseconds): the length
  // counts once it holds everything sent, or has held still for a while.
  const long all = startLength_ + (gainAfter_.empty() ? 0 : gainAfter_.back());
  std::optional<long> now = length();
  for (int round = 0, still = 0; now && *now != all && still < 3 && round < 250; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto again = length();
    still = again == now ? still + 1 : 0;
    now = again;
  }
  if (!now) return std::nullopt;
  const long gained = *now - startLength_;
  return static_cast<std::size_t>(std::upper_bound(gainAfter_.begin(), gainAfter_.end(), gained) -
                                  gainAfter_.begin());
}
