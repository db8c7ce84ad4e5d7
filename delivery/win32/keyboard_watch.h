#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

// While a line is typed, watches every key the desktop takes (a low-level keyboard hook, served by
// a thread of its own), telling ours, which carry this process's mark, from another's: the user's,
// or another sender's. Once the line is checked, our Enter passes the hook only when no other key
// went down since the watch began; else the hook withholds it. The decision is taken where the
// desktop puts keys in their order, so a key that another presses in the moment between the last
// look at the box and our Enter cannot slip in ahead of it unnoticed. Under Wine the desktop
// queues a key only once every hook has seen it, and a hook may see two keys in one order while
// they are queued in the other: another's key that the hook sees from our Enter until the
// desktop has taken the Enter in may have gone in ahead of it. Where the hook cannot be set, the
// watch watches nothing and the Enter goes as it is.
class KeyboardWatch {
 public:
  KeyboardWatch();
  ~KeyboardWatch();
  KeyboardWatch(const KeyboardWatch&) = delete;
  KeyboardWatch& operator=(const KeyboardWatch&) = delete;

  // The mark our key events carry (their dwExtraInfo).
  static ULONG_PTR mark();

  enum class Enter { Passed, PassedBesideAnother, Withheld, Unseen };
  // Once our Enter was handed to the desktop: what the hook did with it, PassedBesideAnother
  // where another's key came at the same moment, Unseen where there is no hook or it did not see
  // the Enter in time (the desktop then passes keys on without it).
  Enter enterOutcome();

 private:
  void serve();

  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  HANDLE ready_ = nullptr;
  std::atomic<bool> hooked_{false};
};
