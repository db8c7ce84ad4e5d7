/*
 * Works out which window takes the chat's keys, from the input state of the thread that owns the
 * chat window. A disabled window is settled first, as a dialog's doing; then the focused control
 * decides, and the active window counts only when nothing has the focus. Nothing is kept between
 * calls, so an answer holds only for the moment of asking.
 */
#include "chat_focus.h"

namespace {

DWORD processOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

struct PopupSearch {
  HWND owner;
  HWND found = nullptr;
};

BOOL CALLBACK findEnabledPopup(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<PopupSearch*>(context);
  if (window == search.owner || !IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  if (GetWindow(window, GW_OWNER) != search.owner) return TRUE;
  search.found = window;
  return FALSE;
}

// The window that a modal dialog of the chat window is: a visible, enabled window it owns.
HWND enabledPopupOf(HWND window) {
  // With no popup to report, GetLastActivePopup returns the window itself, so the thread's windows
  // are then searched.
  if (const HWND popup = GetLastActivePopup(window); popup && popup != window) return popup;
  PopupSearch search{window};
  EnumThreadWindows(GetWindowThreadProcessId(window, nullptr), findEnabledPopup,
                    reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

ChatFocus chatFocusOf(HWND window) {
  // A window that has closed counts as not enabled, which is no dialog of the chat's.
  if (!IsWindow(window)) return {};
  // The dialog is null here when no popup is found, so callers must check it even for Dialog.
  if (!IsWindowEnabled(window)) return {ChatFocus::Where::Dialog, nullptr, enabledPopupOf(window)};
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless the size is set.
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return {};
  if (const HWND focus = info.hwndFocus) {
    if (focus == window || IsChild(window, focus))
      return {ChatFocus::Where::Window, focus, nullptr};
    // The focus is usually on a control inside the dialog, so its top-level window is compared.
    const HWND root = GetAncestor(focus, GA_ROOT);
    if (root && root != window && processOf(root) == processOf(window))
      return {ChatFocus::Where::Dialog, nullptr, root};
    return {ChatFocus::Where::Elsewhere, nullptr, nullptr};
  }
  if (info.hwndActive && info.hwndActive != window &&
      processOf(info.hwndActive) == processOf(window))
    return {ChatFocus::Where::Dialog, nullptr, info.hwndActive};
  return {};
}

// Compares processes, so it also finds a dialog run by another thread of the chat.
HWND chatDialogInFront(HWND window) {
  const HWND front = GetForegroundWindow();
  if (!front || front == window || processOf(front) != processOf(window)) return nullptr;
  return GetAncestor(front, GA_ROOT);
}
