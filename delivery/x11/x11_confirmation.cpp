#include "x11_confirmation.h"

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a receiver may still need after the last key, when it cannot tell us: the restore after
// a send to a receiver without confirmation, and the Windows program's own pace behind Wine.
// Measured here: a Wine edit control took 2.2 s for a 2,000-character line and 103 s for a
// 20,000-character one, about 0.65 ms per key plus 0.45 µs for every character already in the line;
// we allow three times that, and a margin. xterm reads far faster than we type.
constexpr double kWineSecondsPerKey = 3 * 0.65e-3;
constexpr double kWineSecondsPerKeyPerCharacter = 3 * 0.45e-6;
constexpr milliseconds kWineMargin{300};
constexpr double kUnconfirmedSecondsPerKey = 1.0 / 5000;
constexpr milliseconds kUnconfirmedMargin{300};
// The mapping stays this much longer still before it is put back, when nothing confirmed.
constexpr milliseconds kRestoreMargin{2000};

// After Wine has read a changed mapping (its answer to a ping shows it), a short pause more before
// the keys that need it: cheap, and Wine rebuilds its key tables on that change.
constexpr milliseconds kWineSettle{50};

constexpr std::size_t kWineMessagesPerKey = 4;
// An answer within this time comes from a program that waits for messages, its queue empty.
constexpr milliseconds kQuickAnswer{15};
constexpr std::size_t kQuickAnswersWanted = 2;
constexpr std::chrono::seconds kWineDrainLimit{10};

Confirmation confirmationOf(Display* d, const Atoms& atoms, Window client) {
  if (client == PointerRoot || client == None) return Confirmation::Unconfirmed;
  if (isWine(d, client)) return Confirmation::Wine;
  return supportsPing(d, atoms, client) ? Confirmation::Ping : Confirmation::Unconfirmed;
}

}  // namespace

ReceiverConfirmation::ReceiverConfirmation(Display* d, const Atoms& atoms, EventWatch& events,
                                           Window client, StopAsked stopAsked,
                                           Clock::time_point& inFlightUntil)
    : display_(d),
      atoms_(&atoms),
      events_(&events),
      client_(client),
      stopAsked_(std::move(stopAsked)),
      kind_(confirmationOf(d, atoms, client)),
      inFlightUntil_(&inFlightUntil) {}

bool ReceiverConfirmation::ping() {
  if (kind_ == Confirmation::Unconfirmed || stalled_) return false;
  const long token = nextPingToken();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = client_;
  event.xclient.message_type = atoms_->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atoms_->netWmPing);
  event.xclient.data.l[1] = token;
  event.xclient.data.l[2] = static_cast<long>(client_);
  XSendEvent(display_, client_, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = Clock::now() + kStallLimit;
  while (Clock::now() < deadline && !stopAsked_()) {
    events_->pump();
    if (events_->takeAnswer(token, client_)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  stalled_ = true;
  return false;
}

void ReceiverConfirmation::noteKeysInFlight(std::size_t strokes, std::size_t position) {
  if (strokes == 0) return;
  strokesUnconfirmed_ = std::max(strokesUnconfirmed_, strokes);
  const double n = static_cast<double>(strokes);
  double seconds = n * kUnconfirmedSecondsPerKey;
  if (kind_ == Confirmation::Wine) {
    const double end = static_cast<double>(position), start = end - n;
    seconds =
        n * kWineSecondsPerKey + kWineSecondsPerKeyPerCharacter * (end * end - start * start) / 2;
  }
  const auto until =
      Clock::now() + (kind_ == Confirmation::Wine ? kWineMargin : kUnconfirmedMargin) +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  *inFlightUntil_ = std::max(*inFlightUntil_, until);
}

bool ReceiverConfirmation::waitUntilProcessed() {
  if (kind_ == Confirmation::Ping && !ping()) return false;
  if (kind_ == Confirmation::Wine && !drainWine()) return false;
  // After a receiver that cannot tell: the keys of an earlier send may be read still.
  if (kind_ != Confirmation::Ping) sleepUntil(*inFlightUntil_);
  strokesUnconfirmed_ = 0;
  return !stopAsked_();
}

// Wine reads X events (and answers pings) when the program's message queue runs empty, or else
// after every 200 messages the program takes from it; a key makes up to four messages (Shift, key
// down, character, key up). So the first answer shows that Wine has read the keys, and the program
// is through its queue once enough answers came, the last ones at once: a program still busy with
// keys (a slow one drawing a character for the first time) answers late.
bool ReceiverConfirmation::drainWine() {
  const std::size_t atLeast = 2 + (strokesUnconfirmed_ * kWineMessagesPerKey) / 200;
  const auto giveUpAt = Clock::now() + kWineDrainLimit;
  std::size_t answers = 0, quickInARow = 0;
  while ((answers < atLeast || quickInARow < kQuickAnswersWanted) && Clock::now() < giveUpAt &&
         !stopAsked_()) {
    const auto sent = Clock::now();
    if (!ping()) return false;
    ++answers;
    quickInARow = Clock::now() - sent < kQuickAnswer ? quickInARow + 1 : 0;
  }
  return true;
}

bool ReceiverConfirmation::afterMappingChange() {
  if (kind_ == Confirmation::Unconfirmed) return true;
  if (!ping()) return false;
  if (kind_ == Confirmation::Wine) std::this_thread::sleep_for(kWineSettle);
  return true;
}

std::optional<Clock::time_point> ReceiverConfirmation::restoreTime() {
  if (stalled_) return std::nullopt;
  if (kind_ == Confirmation::Ping) {
    if (!ping()) return std::nullopt;
    return Clock::now();
  }
  if (kind_ == Confirmation::Wine && strokesUnconfirmed_ > 0 && !drainWine()) return std::nullopt;
  return std::max(*inFlightUntil_, Clock::now()) + kRestoreMargin;
}

void ReceiverConfirmation::sleepUntil(Clock::time_point until) const {
  while (Clock::now() < until && !stopAsked_())
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), milliseconds(20)));
}
