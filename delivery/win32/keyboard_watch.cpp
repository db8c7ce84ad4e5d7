#include "keyboard_watch.h"

namespace {

// The one watch of the process (sends go one at a time), as the hook procedure has no context of
// its own.
std::atomic<bool> othersTyped{false};
std::atomic<int> enterSeen{0};  // 0 not yet, 1 passed, 2 withheld
std::atomic<bool> withholdingUp{false};
// From our Enter until the desktop has taken it in (its key-up seen, SendInput returned).
std::atomic<bool> besideTheEnter{false};
std::atomic<bool> othersBesideTheEnter{false};
HANDLE enterDecided = nullptr, enterUpSeen = nullptr;

bool isModifier(DWORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK watchKeys(int code, WPARAM message, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool ours = key->dwExtraInfo == KeyboardWatch::mark();
    // A modifier held or let go types nothing; the user may well be holding one.
    if (!ours && down && !isModifier(key->vkCode)) {
      if (besideTheEnter) othersBesideTheEnter = true;
      othersTyped = true;
    }
    if (ours && key->vkCode == VK_RETURN) {
      if (down) {
        const bool pass = !othersTyped;
        enterSeen = pass ? 1 : 2;
        besideTheEnter = pass;
        withholdingUp = !pass;
        SetEvent(enterDecided);
        if (!pass) return 1;
      } else {
        SetEvent(enterUpSeen);
        if (withholdingUp.exchange(false)) return 1;
      }
    }
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}

}  // namespace

ULONG_PTR KeyboardWatch::mark() {
  // Another sender of ours is another process: its keys are another's.
  static const ULONG_PTR value = (ULONG_PTR{0x5A6F} << 16 << 16) | GetCurrentProcessId();
  return value;
}

KeyboardWatch::KeyboardWatch() {
  othersTyped = false;
  enterSeen = 0;
  withholdingUp = false;
  besideTheEnter = false;
  othersBesideTheEnter = false;
  if (!enterDecided) enterDecided = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!enterUpSeen) enterUpSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready_ || !enterDecided || !enterUpSeen) return;
  ResetEvent(enterDecided);
  ResetEvent(enterUpSeen);
  thread_ = std::thread([this] { serve(); });
  WaitForSingleObject(ready_, INFINITE);
}

KeyboardWatch::~KeyboardWatch() {
  if (thread_.joinable()) {
    // A thread that could not set its hook has ended already.
    if (hooked_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  if (ready_) CloseHandle(ready_);
}

// The hook is called on the thread that set it, through its message loop, which must turn at once.
void KeyboardWatch::serve() {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  threadId_ = GetCurrentThreadId();
  const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, watchKeys, GetModuleHandleW(nullptr), 0);
  hooked_ = hook != nullptr;
  SetEvent(ready_);
  if (!hook) return;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  UnhookWindowsHookEx(hook);
  hooked_ = false;
}

KeyboardWatch::Enter KeyboardWatch::enterOutcome() {
  if (!hooked_) return Enter::Unseen;
  // Windows gives a hook a few hundred milliseconds before it passes the key on without it.
  WaitForSingleObject(enterDecided, 1000);
  if (enterSeen == 1) WaitForSingleObject(enterUpSeen, 1000);
  // Another's key that the hook sees from now on is queued after our Enter.
  besideTheEnter = false;
  switch (enterSeen.load()) {
    case 1:
      return othersBesideTheEnter ? Enter::PassedBesideAnother : Enter::Passed;
    case 2:
      return Enter::Withheld;
    default:
      return Enter::Unseen;
  }
}
