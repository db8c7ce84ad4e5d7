#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "key_plan.h"
#include "result.h"
#include "x11_events.h"
#include "x11_keyboard.h"
#include "x11_properties.h"

// The spare keycodes that carry our symbols, with their one owner per X display.
//
// Every instance of the program on a display shares the keyboard mapping, so only one may put
// symbols on spare keycodes at a time: the owner holds an X selection (the server drops it when the
// owner's connection goes, so a killed owner is noticed), and keeps a record on the root window of
// what it remapped and which locks it changed. An instance that finds a record without an owner
// cleans up after the dead one; one that finds a live owner waits while that owner types, and takes
// the keycodes over once it only waits to put them back. Whoever no longer owns them never touches
// them. The mapping is put back after a send, when the receiver is done with it, on a thread and
// connection of its own so that sendKeystrokes can return while a slow receiver still reads.
class SpareKeys {
 public:
  using Clock = std::chrono::steady_clock;
  using Mapping = std::map<Keycode, keyplan::SpareMapping>;
  using StopAsked = std::function<bool()>;

  SpareKeys(Display* d, const Atoms& atoms, std::string displayName);
  // Waits until a scheduled restore is due, then puts everything back and gives up ownership.
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // At start-up: what an instance that died left behind (keys down, remapped keycodes, Caps Lock
  // turned off) is put right.
  void cleanUpAfterDeadOwner();

  // Makes this instance the owner for a send, waiting for another one that is typing.
  Result acquire(const StopAsked& stopAsked);

  // The keycodes that carry our symbols now, and those taken over from another instance, which
  // keep their symbols until the restore (its receiver may still read them).
  Mapping mapped();
  std::set<Keycode> busy();
  // The keycodes taken over from another instance once they are no longer busy: ours to give
  // new symbols to.
  std::set<Keycode> adoptedFree();
  // Waits until the keycodes taken over are no longer busy, as long as for another instance that
  // types at most; true when they are free.
  bool waitForAdopted(const StopAsked& stopAsked);

  // A new layout replaced the symbols of some of our keycodes: they are no longer ours to clear.
  void forgetReplaced(const std::map<Keycode, SpareSymbols>& onServer);

  struct Change {
    bool ok = true;
    bool ownerLost = false;
    unsigned char xError = 0;
  };
  // Puts exactly this mapping on the spare keycodes (the record first, so that a death in between
  // leaves nothing unrecorded). Under a server grab, so the events of our own change are told apart
  // from another client's: only the latter stay noted in `events`.
  Change change(const Mapping& wanted, EventWatch& events);

  // The locks a send turned off, to be turned back on after it, also by the next instance.
  void noteLocks(unsigned locks);

  // The send is over: the mapping goes back at `due`, or at once when that has passed; with no
  // `due` (the receiver stopped reading) only when this instance ends or another one takes over.
  void endSend(std::optional<Clock::time_point> due);
  // The send went to a receiver that cannot tell when it has read its keys, however late: the
  // mapping stays until this instance ends or its next send needs the keycodes. Another instance
  // leaves them alone until `othersMayUseAt`, when the keys are read as far as time per key tells.
  void holdAfterSend(Clock::time_point othersMayUseAt);

 private:
  struct Record;
  std::optional<Record> readRecord(Display* d);
  void writeRecord(Display* d, long state, const std::set<Keycode>& keycodes);
  bool owns(Display* d);
  std::set<Keycode> allKeycodes() const;
  void cleanUp(Display* d, const Record& record);
  void restoreOn(Display* d);
  void restorerLoop();

  Display* display_;
  const Atoms* atoms_;
  std::string displayName_;
  Window root_;
  Window ownerWindow_;

  std::mutex mutex_;  // for all below: the restorer thread shares them
  std::condition_variable wake_;
  Mapping mapped_;
  std::set<Keycode> adopted_;
  Clock::time_point adoptedBusyUntil_{};
  unsigned locks_ = 0;
  std::optional<Clock::time_point> restoreDue_;
  bool heldUntilEnd_ = false;
  std::optional<Clock::time_point> heldReadUntil_;  // for other instances, with heldUntilEnd_
  bool stopping_ = false;
  std::thread restorer_;
};

// Releases every key that is down, so that a modifier left pressed changes nothing we type.
void releaseKeysDown(Display* d);
