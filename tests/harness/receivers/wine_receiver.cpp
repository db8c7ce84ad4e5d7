#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>
#include <richedit.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "input_accessible.h"
#include "receiver_files.h"
#include "wine_receiver_options.h"

// A stand-in chat window for the delivery tests under Wine: a single-line edit control, or with
// --richedit the RichEdit control chat programs use for their input, and every line entered is
// appended to a file as UTF-8. Unusual chat boxes on request: --multiline keeps its lines (Enter
// is a line break in the box, as in a word processor, and the box's whole text is appended after
// each, a line break written as LF); --fill N starts with N characters in the box; --custom takes
// the characters in a window of its own (no edit control), which with --custom-text answers
// WM_GETTEXT with what it holds and with --custom-accessible tells it only as its accessibility
// (MSAA) value; --busy-after-click MS is busy that long after a click into its
// box; --close-on-enter hands its line over on Enter and closes its window, as a dialog whose Enter
// is OK does (the program goes on running). Chats that take the keys elsewhere: --dialog TITLE
// opens a modal dialog of that title on F2 (its owner disabled, as a Save As dialog does), which
// with --dialog-modeless leaves the window enabled but takes the focus back whenever the window is
// activated; what the dialog's box takes goes to the file after "dialog: ". --search-box adds a
// second box, which --focus-moves-after N gives the focus once the input has taken N characters
// (its Enter writes "search: " and its text). --freeze-accessible MS is --custom-accessible
// whose second answer takes MS to come; --reads-keys is --custom-text that reads keys instead of
// characters, as games and consoles do. --no-focus leaves no control with the focus;
// --take-none takes no character into the box; --draft TEXT starts with that text in the box;
// --limit N holds at most N characters. --key-when-read N presses a key of its own ("x", as the
// user would) the first time its box is asked for its text while it holds N characters or more:
// between the sender's last look and its Enter. --churn has the program itself change the box all
// the time (its last character taken away and put back every 20 ms), as a chat that rewrites its
// draft does.

namespace {

ReceiverOptions options;
HWND edit = nullptr;
HANDLE output = INVALID_HANDLE_VALUE;
HANDLE activations = INVALID_HANDLE_VALUE;  // with --activations: a line each time it is activated
WNDPROC editDefaultProc = nullptr;
HWND mainWindow = nullptr;
HWND dialog = nullptr, dialogEdit = nullptr;
bool dialogTookAny = false;
HWND search = nullptr;
int charactersTaken = 0;
WNDPROC searchDefaultProc = nullptr;
WNDPROC dialogEditDefaultProc = nullptr;
int accessibleAnswers = 0;
std::wstring customText;  // what the custom input holds
// Once the window's activation is over, a modeless dialog takes the focus back.
constexpr UINT kDialogTakesFocus = WM_APP + 2;
// With --churn: the timer that changes the box, and the character it took away last.
constexpr UINT_PTR kChurnTimer = 1;
std::wstring churned;

void writeError(const std::wstring& message) {
  writeUtf8(GetStdHandle(STD_ERROR_HANDLE), L"wine_receiver: " + message + L"\n");
}

void appendToOutput(std::wstring_view text) { writeUtf8(output, text); }

std::wstring boxText() {
  const int length = GetWindowTextLengthW(edit);
  std::wstring text(length + 1, L'\0');
  text.resize(GetWindowTextW(edit, text.data(), length + 1));
  return text;
}

void appendLine() {
  appendToOutput(boxText() + L'\n');
  SetWindowTextW(edit, L"");
}

// With --close-on-enter the Enter is taken as a dialog takes it, the moment it is pressed: the box
// hands its line over and the window closes before the key reaches any message queue.
HWND closingWindow = nullptr;
LRESULT CALLBACK closeOnEnterHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (code == HC_ACTION && wParam == WM_KEYDOWN && key->vkCode == VK_RETURN && closingWindow &&
      GetForegroundWindow() == closingWindow) {
    appendLine();
    DestroyWindow(std::exchange(closingWindow, nullptr));
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void appendWholeText() {
  std::wstring text = boxText();
  for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.erase(at, 1);
  for (wchar_t& c : text)
    if (c == L'\r') c = L'\n';
  appendToOutput(text + L'\n');
}

// Writes what the box took, "PREFIX: " before its first character.
LRESULT CALLBACK dialogEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    if (!std::exchange(dialogTookAny, true)) appendToOutput(L"dialog: ");
    const wchar_t c = static_cast<wchar_t>(wParam);
    appendToOutput(std::wstring_view(&c, 1));
    return 0;
  }
  return CallWindowProcW(dialogEditDefaultProc, window, message, wParam, lParam);
}

LRESULT CALLBACK searchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && wParam == L'\r') {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(length + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), length + 1));
    appendToOutput(L"search: " + text + L"\n");
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0;
  return CallWindowProcW(searchDefaultProc, window, message, wParam, lParam);
}

void openDialog() {
  if (dialog || !options.dialogTitle) return;
  dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, L"ChatDialog", options.dialogTitle,
                           WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 200, 400, 80, mainWindow,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  dialogEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 380,
                               30, dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
  dialogEditDefaultProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(dialogEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogEditProc)));
  if (!options.dialogModeless) EnableWindow(mainWindow, FALSE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  SetFocus(dialogEdit);
}

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
    SetFocus(dialogEdit);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A single-line edit control ignores Enter, so it is taken here, in the order of the characters
// before it: their WM_CHAR messages come before the one of Enter. A RichEdit control would act on
// the key itself, so it does not see it.
LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETTEXT && options.keyWhenRead >= 0 &&
      GetWindowTextLengthW(window) >= options.keyWhenRead) {
    options.keyWhenRead = -1;
    INPUT key[2]{};
    for (int i = 0; i < 2; ++i) {
      key[i].type = INPUT_KEYBOARD;
      key[i].ki.wScan = L'x';
      key[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, key, sizeof(INPUT));
  }
  if (message == WM_KEYDOWN && wParam == VK_F2) {
    openDialog();
    return 0;
  }
  if (message == WM_CHAR && wParam != L'\r') {
    if (options.takeNone) return 0;
    if (++charactersTaken == options.focusMovesAfter) {
      const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
      SetFocus(search);
      return result;
    }
  }
  if (message == WM_CHAR && options.stallOnce > 0) {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    Sleep(std::exchange(options.stallOnce, 0));
    return result;
  }
  if (message == WM_LBUTTONDOWN && options.busyAfterClick > 0) {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    Sleep(options.busyAfterClick);
    return result;
  }
  if (options.multiline && message == WM_CHAR && wParam == L'\r') {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    appendWholeText();
    return result;
  }
  if (options.multiline && message == WM_KEYDOWN && wParam == VK_RETURN)
    return CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
  if (message == WM_CHAR && wParam == L'\r') {
    appendLine();
    if (options.closeOnEnter) DestroyWindow(GetParent(window));
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0;
  if (message == WM_CHAR && options.dropped != 0 && wParam == options.dropped) return 0;
  return CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
}

// A frozen chat answers the second question only after its freeze.
InputAccessible inputAccessible([] {
  if (++accessibleAnswers == 2 && options.freezeAccessible > 0) Sleep(options.freezeAccessible);
  return customText;
});

// A chat input drawn by the program itself: it takes WM_CHAR and keeps the text, as some chat
// programs do; Enter enters the line.
LRESULT CALLBACK customProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A box that reads keys, as games and consoles do: each key turned into its characters with the
  // keyboard's state, and no character messages, so that a Unicode key event (VK_PACKET) brings
  // nothing.
  if (options.readsKeys && (message == WM_CHAR || message == WM_KEYDOWN)) {
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
      appendToOutput(customText + L'\n');
      customText.clear();
    } else if (message == WM_KEYDOWN) {
      BYTE state[256] = {};
      GetKeyboardState(state);
      wchar_t typed[4] = {};
      const int count =
          ToUnicode(static_cast<UINT>(wParam), (lParam >> 16) & 0xFF, state, typed, 4, 0);
      for (int i = 0; i < count; ++i)
        if (typed[i] >= 0x20) customText += typed[i];
    }
    return 0;
  }
  switch (message) {
    case WM_CHAR:
      if (wParam == L'\r') {
        appendToOutput(customText + L'\n');
        customText.clear();
      } else if (wParam >= 0x20 && wParam != static_cast<WPARAM>(options.dropped) &&
                 !options.takeNone) {
        customText += static_cast<wchar_t>(wParam);
      }
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETOBJECT:
      if (options.customAccessible && static_cast<LONG>(lParam) == OBJID_CLIENT)
        return LresultFromObject(__uuidof(IAccessible), wParam, &inputAccessible);
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return options.customAnswersText ? static_cast<LRESULT>(customText.size()) : 0;
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      const std::wstring_view text =
          options.customAnswersText ? std::wstring_view(customText) : L"";
      const std::size_t copied = std::min<std::size_t>(text.size(), wParam - 1);
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      text.copy(out, copied);
      out[copied] = L'\0';
      return static_cast<LRESULT>(copied);
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      TextOutW(dc, 2, 2, customText.c_str(), static_cast<int>(customText.size()));
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(options.noFocus ? nullptr : edit);
        if (dialog && options.dialogModeless) PostMessageW(window, kDialogTakesFocus, 0, 0);
        if (activations != INVALID_HANDLE_VALUE) writeUtf8(activations, L"activated\n");
      }
      return 0;
    case WM_SETFOCUS:
      if (!options.noFocus) SetFocus(edit);
      return 0;
    case WM_SIZE:
      if (search) {
        MoveWindow(edit, 0, 0, LOWORD(lParam) / 2, HIWORD(lParam), TRUE);
        MoveWindow(search, LOWORD(lParam) / 2, 0, LOWORD(lParam) / 2, HIWORD(lParam), TRUE);
      } else {
        MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      }
      return 0;
    case kDialogTakesFocus:
      SetForegroundWindow(dialog);
      SetFocus(dialogEdit);
      return 0;
    case WM_TIMER:
      if (wParam == kChurnTimer) {
        std::wstring text = boxText();
        if (!churned.empty()) {
          text += churned;
          churned.clear();
        } else if (!text.empty()) {
          churned = text.substr(text.size() - 1);
          text.pop_back();
        }
        SetWindowTextW(edit, text.c_str());
        SendMessageW(edit, EM_SETSEL, text.size(), text.size());
      }
      return 0;
    case kFillMessage: {
      const std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(lParam));
      if (!fillFrom(edit, *path))
        writeError(L"cannot read " + *path + L" (error " + std::to_wstring(GetLastError()) + L")");
      return 0;
    }
    case WM_DESTROY:
      if (!options.closeOnEnter) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (!readOptions(argc, argv, options)) {
    writeError(kUsage);
    return 2;
  }
  const std::wstring path = windowsPath(options.outputPath);
  output = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    writeError(L"cannot open " + path + L" for appending (error " +
               std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  if (options.activationsPath) {
    activations = CreateFileW(windowsPath(options.activationsPath).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // The accessible object is handed to other processes through COM.
  if (options.customAccessible && FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    writeError(L"cannot start COM");
    return 1;
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"WineReceiver";
  RegisterClassW(&windowClass);

  WNDCLASSW dialogClass = windowClass;
  dialogClass.lpfnWndProc = dialogProc;
  dialogClass.lpszClassName = L"ChatDialog";
  RegisterClassW(&dialogClass);

  const HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, options.title, WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 600, 80, nullptr, nullptr, instance, nullptr);
  mainWindow = window;
  if (options.richEdit && !LoadLibraryW(L"Msftedit.dll")) {
    writeError(L"cannot load Msftedit.dll (error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  const DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL |
                      (options.multiline ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN : 0);
  if (options.custom) {
    WNDCLASSW inputClass{};
    inputClass.lpfnWndProc = customProc;
    inputClass.hInstance = instance;
    inputClass.hCursor = windowClass.hCursor;
    inputClass.hbrBackground = windowClass.hbrBackground;
    inputClass.lpszClassName = L"ChatInput";
    RegisterClassW(&inputClass);
    edit = CreateWindowExW(0, inputClass.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                           window, nullptr, instance, nullptr);
  } else {
    edit = CreateWindowExW(0, options.richEdit ? MSFTEDIT_CLASS : L"EDIT", L"", style, 0, 0, 0, 0,
                           window, nullptr, instance, nullptr);
  }
  if (!window || !edit) {
    writeError(L"cannot create the window (error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  if (!options.custom) {
    // Long test lines must not be cut at the default limit of 32767 characters.
    const LPARAM most = options.limit > 0 ? options.limit : 0x7FFFFFFE;
    if (options.richEdit)
      SendMessageW(edit, EM_EXLIMITTEXT, 0, most);
    else
      SendMessageW(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(most), 0);
    editDefaultProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc)));
    if (options.draft) {
      SetWindowTextW(edit, options.draft);
      SendMessageW(edit, EM_SETSEL, std::wcslen(options.draft), std::wcslen(options.draft));
    }
  } else if (options.draft) {
    customText = options.draft;
  }
  if (options.searchBox) {
    search = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0,
                             window, nullptr, instance, nullptr);
    searchDefaultProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(search, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(searchProc)));
  }
  if (options.fill > 0) {
    std::wstring text;
    // A multi-line box holds it as lines of 100: Wine's edit control measures a whole line
    // again for each character typed into it, seconds for one of 70,000.
    for (int i = 0; i < options.fill; ++i)
      text += options.multiline && i % 100 == 98   ? L'\r'
              : options.multiline && i % 100 == 99 ? L'\n'
                                                   : L'0' + i % 10;
    SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, options.fill, options.fill);
  }

  ShowWindow(window, SW_SHOWNORMAL);
  SetFocus(options.noFocus ? nullptr : edit);
  if (options.churn && !SetTimer(window, kChurnTimer, 20, nullptr)) {
    writeError(L"cannot start the timer (error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  if (options.closeOnEnter) {
    closingWindow = window;
    if (!SetWindowsHookExW(WH_KEYBOARD_LL, closeOnEnterHook, instance, 0)) {
      writeError(L"cannot watch the keyboard (error " + std::to_wstring(GetLastError()) + L")");
      return 1;
    }
  }

  // Standard input carries the requests; the reader ends with it.
  if (options.fillRequests) {
    const HANDLE reader = CreateThread(nullptr, 0, readFillRequests, window, 0, nullptr);
    if (!reader) {
      writeError(L"cannot start reading requests (error " + std::to_wstring(GetLastError()) + L")");
      return 1;
    }
    CloseHandle(reader);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseHandle(output);
  return int(message.wParam);
}
