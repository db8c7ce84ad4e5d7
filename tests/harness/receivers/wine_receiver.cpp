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
// --limit N holds at most N characters.

namespace {

HWND edit = nullptr;
// A character the box swallows (--drop), to play a chat box that does not take every key.
wchar_t dropped = 0;
HANDLE output = INVALID_HANDLE_VALUE;
HANDLE activations = INVALID_HANDLE_VALUE;  // with --activations: a line each time it is activated
WNDPROC editDefaultProc = nullptr;
bool multiline = false;
DWORD busyAfterClick = 0;  // with --busy-after-click MS: a chat that is slow to answer a click
DWORD stallOnce = 0;       // with --stall-once MS: the first character makes the box busy that long
bool closeOnEnter = false;
bool customAnswersText = false;
bool takeNone = false;
bool readsKeys = false;
HWND mainWindow = nullptr;
const wchar_t* dialogTitle = nullptr;
bool dialogModeless = false;
HWND dialog = nullptr, dialogEdit = nullptr;
bool dialogTookAny = false;
HWND search = nullptr;
int focusMovesAfter = -1;
int charactersTaken = 0;
bool noFocus = false;
WNDPROC searchDefaultProc = nullptr;
WNDPROC dialogEditDefaultProc = nullptr;
bool customAccessible = false;
// With --freeze-accessible MS: after its first answer, the accessible object's next answer comes
// that late, as from a chat that froze.
DWORD freezeAccessible = 0;
int accessibleAnswers = 0;
std::wstring customText;  // what the custom input holds
// With --fill-requests: a request names a file whose text the box takes in by itself.
constexpr UINT kFillMessage = WM_APP + 1;
// Once the window's activation is over, a modeless dialog takes the focus back.
constexpr UINT kDialogTakesFocus = WM_APP + 2;

void writeUtf8(HANDLE file, std::wstring_view text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

void writeError(const std::wstring& message) {
  writeUtf8(GetStdHandle(STD_ERROR_HANDLE), L"wine_receiver: " + message + L"\n");
}

std::wstring fromUtf8(std::string_view text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
  return wide;
}

void appendToOutput(std::wstring_view text) {
  writeUtf8(output, text);
  FlushFileBuffers(output);
}

// Tests hand us a Unix path; Wine shows the Unix root as drive Z:.
std::wstring windowsPath(const std::wstring& path) {
  if (path.empty() || path.front() != L'/') return path;
  std::wstring result = L"Z:" + path;
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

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
  if (dialog || !dialogTitle) return;
  dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, L"ChatDialog", dialogTitle,
                           WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 200, 400, 80, mainWindow,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  dialogEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 380,
                               30, dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
  dialogEditDefaultProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(dialogEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialogEditProc)));
  if (!dialogModeless) EnableWindow(mainWindow, FALSE);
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
  if (message == WM_KEYDOWN && wParam == VK_F2) {
    openDialog();
    return 0;
  }
  if (message == WM_CHAR && wParam != L'\r') {
    if (takeNone) return 0;
    if (++charactersTaken == focusMovesAfter) {
      const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
      SetFocus(search);
      return result;
    }
  }
  if (message == WM_CHAR && stallOnce > 0) {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    Sleep(std::exchange(stallOnce, 0));
    return result;
  }
  if (message == WM_LBUTTONDOWN && busyAfterClick > 0) {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    Sleep(busyAfterClick);
    return result;
  }
  if (multiline && message == WM_CHAR && wParam == L'\r') {
    const LRESULT result = CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
    appendWholeText();
    return result;
  }
  if (multiline && message == WM_KEYDOWN && wParam == VK_RETURN)
    return CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
  if (message == WM_CHAR && wParam == L'\r') {
    appendLine();
    if (closeOnEnter) DestroyWindow(GetParent(window));
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0;
  if (message == WM_CHAR && dropped != 0 && wParam == dropped) return 0;
  return CallWindowProcW(editDefaultProc, window, message, wParam, lParam);
}

// A frozen chat answers the second question only after its freeze.
InputAccessible inputAccessible([] {
  if (++accessibleAnswers == 2 && freezeAccessible > 0) Sleep(freezeAccessible);
  return customText;
});

// A chat input drawn by the program itself: it takes WM_CHAR and keeps the text, as some chat
// programs do; Enter enters the line.
LRESULT CALLBACK customProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A box that reads keys, as games and consoles do: each key turned into its characters with the
  // keyboard's state, and no character messages, so that a Unicode key event (VK_PACKET) brings
  // nothing.
  if (readsKeys && (message == WM_CHAR || message == WM_KEYDOWN)) {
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
      } else if (wParam >= 0x20 && wParam != static_cast<WPARAM>(dropped) && !takeNone) {
        customText += static_cast<wchar_t>(wParam);
      }
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETOBJECT:
      if (customAccessible && static_cast<LONG>(lParam) == OBJID_CLIENT)
        return LresultFromObject(__uuidof(IAccessible), wParam, &inputAccessible);
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return customAnswersText ? static_cast<LRESULT>(customText.size()) : 0;
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      const std::wstring_view text = customAnswersText ? std::wstring_view(customText) : L"";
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

std::string readAll(HANDLE file) {
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

// The box takes in the file's text as the character messages a keyboard would give it, sent in
// this process with no keyboard in between, then Enter: the fastest any typing into it can be.
void fillFrom(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    writeError(L"cannot read " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
    return;
  }
  const std::wstring text = fromUtf8(readAll(file));
  CloseHandle(file);
  for (const wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
  SendMessageW(edit, WM_CHAR, L'\r', 1);
}

// Reads the requests, one path a line, and hands each to the window's thread, which owns the box.
DWORD WINAPI readFillRequests(void* window) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      auto path = std::make_unique<std::wstring>(windowsPath(fromUtf8(pending.substr(0, end))));
      pending.erase(0, end + 1);
      if (PostMessageW(static_cast<HWND>(window), kFillMessage, 0,
                       reinterpret_cast<LPARAM>(path.get())))
        path.release();
    }
  }
  return 0;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(noFocus ? nullptr : edit);
        if (dialog && dialogModeless) PostMessageW(window, kDialogTakesFocus, 0, 0);
        if (activations != INVALID_HANDLE_VALUE) writeUtf8(activations, L"activated\n");
      }
      return 0;
    case WM_SETFOCUS:
      if (!noFocus) SetFocus(edit);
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
    case kFillMessage: {
      const std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(lParam));
      fillFrom(*path);
      return 0;
    }
    case WM_DESTROY:
      if (!closeOnEnter) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* title = nullptr;
  const wchar_t* outputPath = nullptr;
  const wchar_t* activationsPath = nullptr;
  int fill = 0;
  int limit = 0;
  const wchar_t* draft = nullptr;
  bool searchBox = false;
  bool fillRequests = false;
  bool richEdit = false;
  bool custom = false;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::wcscmp(argv[i], L"--richedit") == 0) {
      richEdit = true;
    } else if (std::wcscmp(argv[i], L"--title") == 0 && hasValue) {
      title = argv[++i];
    } else if (std::wcscmp(argv[i], L"--output") == 0 && hasValue) {
      outputPath = argv[++i];
    } else if (std::wcscmp(argv[i], L"--activations") == 0 && hasValue) {
      activationsPath = argv[++i];
    } else if (std::wcscmp(argv[i], L"--multiline") == 0) {
      multiline = true;
    } else if (std::wcscmp(argv[i], L"--custom") == 0) {
      custom = true;
    } else if (std::wcscmp(argv[i], L"--custom-text") == 0) {
      custom = customAnswersText = true;
    } else if (std::wcscmp(argv[i], L"--custom-accessible") == 0) {
      custom = customAccessible = true;
    } else if (std::wcscmp(argv[i], L"--busy-after-click") == 0 && hasValue) {
      busyAfterClick = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--stall-once") == 0 && hasValue) {
      stallOnce = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--fill") == 0 && hasValue) {
      fill = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--fill-requests") == 0) {
      fillRequests = true;
    } else if (std::wcscmp(argv[i], L"--close-on-enter") == 0) {
      closeOnEnter = true;
    } else if (std::wcscmp(argv[i], L"--dialog") == 0 && hasValue) {
      dialogTitle = argv[++i];
    } else if (std::wcscmp(argv[i], L"--dialog-modeless") == 0) {
      dialogModeless = true;
    } else if (std::wcscmp(argv[i], L"--search-box") == 0) {
      searchBox = true;
    } else if (std::wcscmp(argv[i], L"--focus-moves-after") == 0 && hasValue) {
      searchBox = true;
      focusMovesAfter = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--no-focus") == 0) {
      noFocus = true;
    } else if (std::wcscmp(argv[i], L"--freeze-accessible") == 0 && hasValue) {
      custom = customAccessible = true;
      freezeAccessible = static_cast<DWORD>(_wtoi(argv[++i]));
    } else if (std::wcscmp(argv[i], L"--reads-keys") == 0) {
      custom = customAnswersText = readsKeys = true;
    } else if (std::wcscmp(argv[i], L"--take-none") == 0) {
      takeNone = true;
    } else if (std::wcscmp(argv[i], L"--draft") == 0 && hasValue) {
      draft = argv[++i];
    } else if (std::wcscmp(argv[i], L"--limit") == 0 && hasValue) {
      limit = _wtoi(argv[++i]);
    } else if (std::wcscmp(argv[i], L"--drop") == 0 && hasValue) {
      dropped = argv[++i][0];
    } else {
      usage = true;
    }
  }
  if (usage || !title || !outputPath) {
    writeError(
        L"usage: wine_receiver --title TITLE --output FILE [--richedit] [--multiline] [--custom] "
        L"[--custom-text] [--custom-accessible] [--fill LENGTH] [--busy-after-click MS] "
        L"[--stall-once MS] "
        L"[--activations FILE] [--close-on-enter] "
        L"[--fill-requests] [--drop CHARACTER] [--dialog TITLE] [--dialog-modeless] "
        L"[--search-box] [--focus-moves-after N] [--no-focus] [--take-none] [--draft TEXT] "
        L"[--limit N] [--freeze-accessible MS] [--reads-keys]");
    return 2;
  }

  const std::wstring path = windowsPath(outputPath);
  output = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    writeError(L"cannot open " + path + L" for appending (error " +
               std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  if (activationsPath) {
    activations = CreateFileW(windowsPath(activationsPath).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // The accessible object is handed to other processes through COM.
  if (customAccessible && FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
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
      CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 600, 80, nullptr, nullptr, instance, nullptr);
  mainWindow = window;
  if (richEdit && !LoadLibraryW(L"Msftedit.dll")) {
    writeError(L"cannot load Msftedit.dll (error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  const DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL |
                      (multiline ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN : 0);
  if (custom) {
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
    edit = CreateWindowExW(0, richEdit ? MSFTEDIT_CLASS : L"EDIT", L"", style, 0, 0, 0, 0, window,
                           nullptr, instance, nullptr);
  }
  if (!window || !edit) {
    writeError(L"cannot create the window (error " + std::to_wstring(GetLastError()) + L")");
    return 1;
  }
  if (!custom) {
    // Long test lines must not be cut at the default limit of 32767 characters.
    const LPARAM most = limit > 0 ? limit : 0x7FFFFFFE;
    if (richEdit)
      SendMessageW(edit, EM_EXLIMITTEXT, 0, most);
    else
      SendMessageW(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(most), 0);
    editDefaultProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc)));
    if (draft) {
      SetWindowTextW(edit, draft);
      SendMessageW(edit, EM_SETSEL, std::wcslen(draft), std::wcslen(draft));
    }
  } else if (draft) {
    customText = draft;
  }
  if (searchBox) {
    search = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0,
                             window, nullptr, instance, nullptr);
    searchDefaultProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(search, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(searchProc)));
  }
  if (fill > 0) {
    std::wstring text;
    // A multi-line box holds it as lines of 100: Wine's edit control measures a whole line
    // again for each character typed into it, seconds for one of 70,000.
    for (int i = 0; i < fill; ++i)
      text += multiline && i % 100 == 98   ? L'\r'
              : multiline && i % 100 == 99 ? L'\n'
                                           : L'0' + i % 10;
    SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, fill, fill);
  }

  ShowWindow(window, SW_SHOWNORMAL);
  SetFocus(noFocus ? nullptr : edit);
  if (closeOnEnter) {
    closingWindow = window;
    if (!SetWindowsHookExW(WH_KEYBOARD_LL, closeOnEnterHook, instance, 0)) {
      writeError(L"cannot watch the keyboard (error " + std::to_wstring(GetLastError()) + L")");
      return 1;
    }
  }

  // Standard input carries the requests; the reader ends with it.
  if (fillRequests) {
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
