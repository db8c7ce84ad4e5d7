#include "foreground.h"

#include <array>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kForegroundWait{700};
// A chat busy for a moment (with the click into it, say) answers within this.
constexpr UINT kAnswerTimeoutMs = 2000;
constexpr std::chrono::milliseconds kHolds{100};
constexpr int kAttempts = 3;

// Sharing the input state of the thread in front makes us part of the foreground for a moment,
// which the foreground lock lets set the foreground window.
void setForegroundAttached(HWND window) {
  const DWORD ownThread = GetCurrentThreadId();
  const DWORD frontThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const bool attached = frontThread != 0 && frontThread != ownThread &&
                        AttachThreadInput(ownThread, frontThread, TRUE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(ownThread, frontThread, FALSE);
}

// A key press counts as the user's own input, after which the foreground lock gives way. Alt with
// an unassigned key in between: a bare Alt tap would open the menu bar, an intervening key
// cancels that, and an unassigned key types nothing anywhere.
void tapMaskedAlt() {
  constexpr WORD kUnassignedKey = 0xE8;
  std::array<INPUT, 4> tap{};
  const WORD keys[] = {VK_MENU, kUnassignedKey, kUnassignedKey, VK_MENU};
  for (std::size_t i = 0; i < tap.size(); ++i) {
    tap[i].type = INPUT_KEYBOARD;
    tap[i].ki.wVk = keys[i];
    tap[i].ki.dwFlags = (i == 2 || i == 3) ? KEYEVENTF_KEYUP : 0;
  }
  const UINT sent = SendInput(static_cast<UINT>(tap.size()), tap.data(), sizeof(INPUT));
  if (sent > 0 && sent < tap.size()) {
    // Never leave Alt down, whatever was refused.
    INPUT up = tap[3];
    SendInput(1, &up, sizeof(INPUT));
  }
}

// Under Wine each program follows the X focus when it reads its X events, in its own time: a
// window that lost the X focus a moment ago (the click on our window came straight from it) may
// read so only after we made it the foreground window, and Wine then gives the foreground to the
// desktop. That happens once the window's thread is free (it answered a message) and has nothing
// else to do, within milliseconds; so under Wine the foreground must also hold for a moment after
// that, and is set again where it was lost. Windows itself has no such delay.
bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void waitUntilAnswered(HWND window) {
  DWORD_PTR ignored = 0;
  if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &ignored);
}

bool holdsForAMoment(HWND window) {
  for (const auto start = Clock::now(); Clock::now() - start < kHolds;) {
    if (GetForegroundWindow() != window) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return GetForegroundWindow() == window;
}

bool activateOnce(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (GetForegroundWindow() != window && !SetForegroundWindow(window))
    setForegroundAttached(window);
  const auto start = Clock::now();
  bool retried = false;
  while (Clock::now() - start < kForegroundWait) {
    if (GetForegroundWindow() == window) return true;
    if (!retried && Clock::now() - start > kForegroundWait / 2) {
      retried = true;
      tapMaskedAlt();
      setForegroundAttached(window);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return GetForegroundWindow() == window;
}

}  // namespace

bool bringToForeground(HWND window) {
  if (!runsUnderWine()) return activateOnce(window);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!activateOnce(window)) return false;
    waitUntilAnswered(window);
    if (holdsForAMoment(window)) return true;
  }
  return false;
}
