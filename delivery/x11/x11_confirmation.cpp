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

constexpr std::size_t kWineMessagesPerKey = 5;
// The shortest interval of a Windows timer: a timer message the program takes in between stands
// for no key.
constexpr milliseconds kWineTimerInterval{10};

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
      inFlightUntil_(&inFlightUntil) {
  if (client != PointerRoot && client != None) events.watchDestruction(client);
}

bool ReceiverConfirmation::closed() const {
  return client_ != PointerRoot && client_ != None && events_->destroyed(client_);
}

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
  events_->expectAnswer(token, client_);
  XSendEvent(display_, client_, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = Clock::now() + kStallLimit;
  while (Clock::now() < deadline && !stopAsked_()) {
    events_->pump();
    if (events_->answered()) return true;
    // A window that is gone answers nothing: no need to wait for it.
    if (events_->destroyed(client_)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  stalled_ = true;
  return false;
}

void ReceiverConfirmation::noteKeysSent(std::size_t keys) { keysSinceConfirmed_ += keys; }

void ReceiverConfirmation::noteKeysInFlight(std::size_t strokes, std::size_t position) {
  if (strokes == 0) return;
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
  return !stopAsked_();
}

// Wine reads X events (and answers pings) when the program waits for messages with its queue
// empty, and, once the program has taken 200 messages without waiting, each time it takes one
// (twice per call). So an answer, quick or late, may come while hundreds of key messages still
// wait; but between two answers the program takes at least half a message, or waits with its queue
// empty. A key makes up to five messages (Shift down and up, key down, its character, key up): two
// answers per message of every key sent since the last confirmation, and one more for each timer
// message the program may have taken meanwhile, and it has handled them all.
bool ReceiverConfirmation::drainWine() {
  const auto start = Clock::now();
  const std::size_t messages = kWineMessagesPerKey * keysSinceConfirmed_;
  std::size_t answers = 0;
  while (answers < 2 + 2 * (messages + static_cast<std::size_t>((Clock::now() - start) /
                                                                kWineTimerInterval))) {
    if (stopAsked_() || !ping()) return false;
    ++answers;
  }
  keysSinceConfirmed_ = 0;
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
  if (kind_ == Confirmation::Wine && keysSinceConfirmed_ > 0 && !drainWine()) return std::nullopt;
  return std::max(*inFlightUntil_, Clock::now()) + kRestoreMargin;
}

Clock::time_point ReceiverConfirmation::mayBeReadUntil() const {
  return std::max(*inFlightUntil_, Clock::now()) + kRestoreMargin;
}

void ReceiverConfirmation::sleepUntil(Clock::time_point until) const {
  while (Clock::now() < until && !stopAsked_())
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), milliseconds(20)));
}
