#include "x11_spare_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <vector>

#include "messages.h"
#include "x11_connection.h"

namespace {

using std::chrono::milliseconds;

// What the owner record says its owner is doing.
constexpr long kTyping = 1;
constexpr long kRestorePending = 2;

// How long a send waits for another instance that is typing on the same display.
constexpr std::chrono::seconds kOwnerWait{30};
constexpr milliseconds kOwnerPoll{50};

// What the record says of keycodes whose receiver stopped reading them: another instance leaves
// them alone for this long (it cannot know when that receiver reads again).
constexpr std::chrono::hours kHeldReadUntil{24};

}  // namespace

// The record on the root window: [state, locks turned off, seconds and milliseconds of the wall
// clock until which the owner's receiver may still read the keycodes, keycode...]. The wall clock,
// because instances share no other clock.
struct SpareKeys::Record {
  long state = 0;
  unsigned locks = 0;
  std::chrono::system_clock::time_point readUntil;
  std::set<Keycode> keycodes;
};

namespace {

constexpr std::size_t kRecordHeader = 4;

}  // namespace

void releaseKeysDown(Display* d) {
  char down[32];
  XQueryKeymap(d, down);
  for (int kc = 8; kc < 256; ++kc)
    if (down[kc / 8] & (1 << (kc % 8))) XTestFakeKeyEvent(d, static_cast<unsigned>(kc), False, 0);
  XSync(d, False);
}

SpareKeys::SpareKeys(Display* d, const Atoms& atoms, std::string displayName)
    : display_(d),
      atoms_(&atoms),
      displayName_(std::move(displayName)),
      // One record for the whole display, whichever screen an instance works on.
      root_(RootWindow(d, 0)),
      ownerWindow_(XCreateSimpleWindow(d, RootWindow(d, 0), -1, -1, 1, 1, 0, 0, 0)) {}

SpareKeys::~SpareKeys() {
  {
    std::unique_lock lock(mutex_);
    // The receiver may still be reading the last keys: let the restore come when it is due, unless
    // another instance took the keycodes over.
    if (restoreDue_ && owns(display_)) {
      const auto due = *restoreDue_;
      lock.unlock();
      std::this_thread::sleep_until(due);
      lock.lock();
    }
    stopping_ = true;
  }
  wake_.notify_all();
  if (restorer_.joinable()) restorer_.join();
  {
    std::lock_guard lock(mutex_);
    restoreOn(display_);
  }
  XDestroyWindow(display_, ownerWindow_);
  XSync(display_, False);
}

std::optional<SpareKeys::Record> SpareKeys::readRecord(Display* d) {
  const auto p = readProperty(d, root_, atoms_->spareKeysRecord, XA_CARDINAL);
  if (!p || p->format != 32 || p->longs.size() < kRecordHeader) return std::nullopt;
  Record record;
  record.state = static_cast<long>(p->longs[0]);
  record.locks = static_cast<unsigned>(p->longs[1]);
  record.readUntil = std::chrono::system_clock::time_point(std::chrono::seconds(p->longs[2]) +
                                                           milliseconds(p->longs[3]));
  for (std::size_t i = kRecordHeader; i < p->longs.size(); ++i)
    if (p->longs[i] >= 8 && p->longs[i] <= 255)
      record.keycodes.insert(static_cast<Keycode>(p->longs[i]));
  return record;
}

void SpareKeys::writeRecord(Display* d, long state, const std::set<Keycode>& keycodes) {
  using std::chrono::duration_cast;
  const auto readUntil =
      std::chrono::system_clock::now() +
      (heldUntilEnd_ && !heldReadUntil_
           ? kHeldReadUntil
           : duration_cast<std::chrono::system_clock::duration>(
                 std::max(restoreDue_.value_or(heldReadUntil_.value_or(Clock::now())),
                          Clock::now()) -
                 Clock::now()));
  const auto sinceEpoch = duration_cast<milliseconds>(readUntil.time_since_epoch());
  std::vector<long> items{state, static_cast<long>(locks_),
                          static_cast<long>(sinceEpoch.count() / 1000),
                          static_cast<long>(sinceEpoch.count() % 1000)};
  for (Keycode kc : keycodes) items.push_back(static_cast<long>(kc));
  XChangeProperty(d, root_, atoms_->spareKeysRecord, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

bool SpareKeys::owns(Display* d) {
  return XGetSelectionOwner(d, atoms_->spareKeysSelection) == ownerWindow_;
}

std::set<Keycode> SpareKeys::allKeycodes() const {
  std::set<Keycode> all = adopted_;
  for (const auto& [kc, m] : mapped_) all.insert(kc);
  return all;
}

// After an owner that died: its keys, its keycodes, its locks.
void SpareKeys::cleanUp(Display* d, const Record& record) {
  if (record.state == kTyping) releaseKeysDown(d);
  if (!record.keycodes.empty()) changeSpareKeys(d, {}, record.keycodes);
  if (record.locks) XkbLockModifiers(d, XkbUseCoreKbd, record.locks, record.locks);
  XDeleteProperty(d, root_, atoms_->spareKeysRecord);
  XSync(d, False);
}

void SpareKeys::cleanUpAfterDeadOwner() {
  std::lock_guard lock(mutex_);
  ServerGrab grab(display_);
  if (XGetSelectionOwner(display_, atoms_->spareKeysSelection) != None) return;
  if (const auto record = readRecord(display_)) cleanUp(display_, *record);
}

Result SpareKeys::acquire(const StopAsked& stopAsked) {
  std::unique_lock lock(mutex_);
  restoreDue_.reset();  // a send while our own restore is pending takes that mapping over
  heldUntilEnd_ = false;
  heldReadUntil_.reset();
  const auto giveUpAt = Clock::now() + kOwnerWait;
  while (true) {
    {
      ServerGrab grab(display_);
      const Window owner = XGetSelectionOwner(display_, atoms_->spareKeysSelection);
      if (owner == ownerWindow_) {
        writeRecord(display_, kTyping, allKeycodes());
        return Result::success();
      }
      // Someone else owns them, or nobody: nothing we remapped is ours any more.
      mapped_.clear();
      adopted_.clear();
      const auto record = readRecord(display_);
      const bool takeOver = owner != None && record && record->state == kRestorePending;
      if (owner == None || takeOver) {
        if (owner == None && record) cleanUp(display_, *record);
        if (takeOver) {
          adopted_ = record->keycodes;
          locks_ = record->locks;
          const auto left = record->readUntil - std::chrono::system_clock::now();
          adoptedBusyUntil_ =
              Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::max<std::chrono::system_clock::duration>(left, {}));
        }
        XSetSelectionOwner(display_, atoms_->spareKeysSelection, ownerWindow_, CurrentTime);
        writeRecord(display_, kTyping, allKeycodes());
        return Result::success();
      }
    }
    if (stopAsked()) return Result::failure(FailureKind::Stopped, messages::stopped(0, 0));
    if (Clock::now() > giveUpAt)
      return Result::failure(FailureKind::KeyboardFailure, messages::otherInstanceTyping());
    lock.unlock();
    std::this_thread::sleep_for(kOwnerPoll);
    lock.lock();
  }
}

SpareKeys::Mapping SpareKeys::mapped() {
  std::lock_guard lock(mutex_);
  return mapped_;
}

std::set<Keycode> SpareKeys::busy() {
  std::lock_guard lock(mutex_);
  if (Clock::now() >= adoptedBusyUntil_) return {};
  return adopted_;
}

std::set<Keycode> SpareKeys::adoptedFree() {
  std::lock_guard lock(mutex_);
  if (Clock::now() < adoptedBusyUntil_) return {};
  return adopted_;
}

bool SpareKeys::waitForAdopted(const StopAsked& stopAsked) {
  std::unique_lock lock(mutex_);
  const auto until = adoptedBusyUntil_;
  if (until - Clock::now() > kOwnerWait) return false;
  lock.unlock();
  while (Clock::now() < until) {
    if (stopAsked()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), kOwnerPoll));
  }
  return true;
}

void SpareKeys::forgetReplaced(const std::map<Keycode, SpareSymbols>& onServer) {
  std::lock_guard lock(mutex_);
  std::erase_if(mapped_, [&](const auto& entry) {
    const auto found = onServer.find(entry.first);
    return found == onServer.end() ||
           !(found->second == SpareSymbols{entry.second.first, entry.second.second});
  });
}

SpareKeys::Change SpareKeys::change(const Mapping& wanted, EventWatch& events) {
  std::lock_guard lock(mutex_);
  std::set<Keycode> clear;
  std::vector<keyplan::SpareMapping> put;
  for (const auto& [kc, m] : mapped_)
    if (!wanted.contains(kc)) clear.insert(kc);
  for (const auto& [kc, m] : wanted)
    if (const auto found = mapped_.find(kc); found == mapped_.end() || !(found->second == m))
      put.push_back(m);

  ServerGrab grab(display_);
  if (!owns(display_)) return {.ok = false, .ownerLost = true};
  XSync(display_, False);
  events.pump();
  const bool changedBefore = events.keyboardChanged();
  std::set<Keycode> recorded = allKeycodes();
  for (const auto& m : put) recorded.insert(m.keycode);
  writeRecord(display_, kTyping, recorded);
  const MappingChange result = changeSpareKeys(display_, put, clear);
  // What the server holds after a refusal is unknown: all of it goes back later.
  for (const auto& m : put) mapped_[m.keycode] = m;
  if (!result.refused) mapped_ = wanted;
  writeRecord(display_, kTyping, allKeycodes());
  XSync(display_, False);
  events.pump();
  events.forgetKeyboardChanges();
  // Another client changed the keyboard before our grab: the typing must still notice that.
  if (changedBefore) events.noteKeyboardChange();
  return {.ok = !result.refused, .xError = result.xError};
}

void SpareKeys::noteLocks(unsigned locks) {
  std::lock_guard lock(mutex_);
  locks_ = locks;
  ServerGrab grab(display_);
  if (owns(display_)) writeRecord(display_, kTyping, allKeycodes());
}

void SpareKeys::endSend(std::optional<Clock::time_point> due) {
  std::unique_lock lock(mutex_);
  locks_ = 0;
  if (mapped_.empty() && adopted_.empty()) {
    restoreOn(display_);
    return;
  }
  if (!due) {
    heldUntilEnd_ = true;
    ServerGrab grab(display_);
    if (owns(display_)) writeRecord(display_, kRestorePending, allKeycodes());
    return;
  }
  if (*due <= Clock::now()) {
    restoreOn(display_);
    return;
  }
  restoreDue_ = *due;
  {
    ServerGrab grab(display_);
    if (owns(display_)) writeRecord(display_, kRestorePending, allKeycodes());
  }
  if (!restorer_.joinable()) restorer_ = std::thread([this] { restorerLoop(); });
  lock.unlock();
  wake_.notify_all();
}

void SpareKeys::holdAfterSend(Clock::time_point othersMayUseAt) {
  std::unique_lock lock(mutex_);
  locks_ = 0;
  if (mapped_.empty() && adopted_.empty()) {
    restoreOn(display_);
    return;
  }
  heldUntilEnd_ = true;
  heldReadUntil_ = othersMayUseAt;
  ServerGrab grab(display_);
  if (owns(display_)) writeRecord(display_, kRestorePending, allKeycodes());
}

// Clears our keycodes and gives up ownership, if we still own them; called with the mutex held.
void SpareKeys::restoreOn(Display* d) {
  {
    ServerGrab grab(d);
    if (owns(d)) {
      const std::set<Keycode> all = allKeycodes();
      if (!all.empty()) changeSpareKeys(d, {}, all);
      XDeleteProperty(d, root_, atoms_->spareKeysRecord);
      XSetSelectionOwner(d, atoms_->spareKeysSelection, None, CurrentTime);
    }
  }
  XSync(d, False);
  mapped_.clear();
  adopted_.clear();
  heldUntilEnd_ = false;
  heldReadUntil_.reset();
}

void SpareKeys::restorerLoop() {
  Display* own = nullptr;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!restoreDue_) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < *restoreDue_) {
      wake_.wait_until(lock, *restoreDue_);
      continue;
    }
    if (!own) own = openDisplay(displayName_);
    if (own) restoreOn(own);
    restoreDue_.reset();
  }
  lock.unlock();
  closeDisplay(own);
}
