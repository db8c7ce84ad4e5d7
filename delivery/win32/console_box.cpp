#include "console_box.h"

#include "answer_in_time.h"
#include "box_text.h"

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

// A process is attached to one console at most, so one question at a time attaches to it; a
// question that hangs in a console keeps the others out, which then give up in time.
std::timed_mutex attaching;

// Attached to the console of a process while it lives. AttachConsole points the standard handles
// at the console and FreeConsole closes them, while ours (the helper's pipes) must go on as they
// were: they are ours again at once, and the console's only while FreeConsole closes them.
class ConsoleAttachment {
 public:
  explicit ConsoleAttachment(DWORD process) : ours_(stdHandles()) {
    attached_ = AttachConsole(process);
    // A program of ours that has a console of its own (a test's driver) lets it go.
    if (!attached_ && GetLastError() == ERROR_ACCESS_DENIED) {
      FreeConsole();
      setStdHandles(ours_);
      attached_ = AttachConsole(process);
    }
    if (!attached_) return;
    consoles_ = stdHandles();
    setStdHandles(ours_);
  }
  ~ConsoleAttachment() {
    if (!attached_) return;
    setStdHandles(consoles_);
    FreeConsole();
    setStdHandles(ours_);
  }
  ConsoleAttachment(const ConsoleAttachment&) = delete;
  ConsoleAttachment& operator=(const ConsoleAttachment&) = delete;

  // Attached to the console this window shows.
  bool shows(HWND window) const { return attached_ && GetConsoleWindow() == window; }

 private:
  using Handles = std::array<HANDLE, 3>;
  static constexpr std::array<DWORD, 3> kStd{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  static Handles stdHandles() {
    return {GetStdHandle(kStd[0]), GetStdHandle(kStd[1]), GetStdHandle(kStd[2])};
  }
  static void setStdHandles(const Handles& handles) {
    for (std::size_t i = 0; i < kStd.size(); ++i) SetStdHandle(kStd[i], handles[i]);
  }

  Handles ours_;
  Handles consoles_{};
  bool attached_ = false;
};

// The console's active screen buffer, open while it lives.
class Screen {
 public:
  Screen()
      : handle_(CreateFileW(L"CONOUT$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~Screen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  std::optional<CONSOLE_SCREEN_BUFFER_INFO> info() const {
    CONSOLE_SCREEN_BUFFER_INFO out{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle_, &out))
      return std::nullopt;
    return out;
  }

  std::optional<std::u16string> cells(COORD from, DWORD count) const {
    std::wstring out(count, L' ');
    DWORD read = 0;
    if (count > 0 && !ReadConsoleOutputCharacterW(handle_, out.data(), count, from, &read))
      return std::nullopt;
    out.resize(read);
    return std::u16string(out.begin(), out.end());
  }

 private:
  HANDLE handle_;
};

// The processes that may be attached to the window's console, likeliest first: the window's own
// (on Windows it is the console's first program), the one that started it (under Wine, conhost is
// started by the program that opened the console), the ones it started, then any other.
std::vector<DWORD> candidatesFor(HWND window) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  std::vector<DWORD> out{owner};
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  std::vector<PROCESSENTRY32W> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    processes.push_back(entry);
  CloseHandle(snapshot);
  const DWORD self = GetCurrentProcessId();
  const auto add = [&](DWORD process) {
    if (process != 0 && process != self && std::find(out.begin(), out.end(), process) == out.end())
      out.push_back(process);
  };
  for (const auto& process : processes)
    if (process.th32ProcessID == owner) add(process.th32ParentProcessID);
  for (const auto& process : processes)
    if (process.th32ParentProcessID == owner) add(process.th32ProcessID);
  for (const auto& process : processes) add(process.th32ProcessID);
  return out;
}

// A console that hangs holds the thread of its question, not the send; the questions take turns
// to attach, each waiting its turn within the same time.
template <typename Answer, typename Question>
std::optional<Answer> withinTime(UINT timeoutMs, Question question) {
  const auto limit = std::chrono::milliseconds(timeoutMs);
  return answerWithin<Answer>(2 * limit,
                              [limit, question = std::move(question)]() -> std::optional<Answer> {
                                if (std::unique_lock lock(attaching, limit); lock)
                                  return question();
                                return std::nullopt;
                              });
}

}  // namespace

bool ConsoleBox::isConsoleWindow(HWND window) {
  wchar_t name[64] = {};
  if (!GetClassNameW(window, name, 64)) return false;
  const std::wstring_view got(name);
  return got == L"ConsoleWindowClass" || got == L"WineConsoleClass";
}

std::optional<ConsoleBox> ConsoleBox::of(HWND window, UINT timeoutMs) {
  if (!isConsoleWindow(window)) return std::nullopt;
  return withinTime<ConsoleBox>(timeoutMs, [window]() -> std::optional<ConsoleBox> {
    for (const DWORD process : candidatesFor(window)) {
      const ConsoleAttachment attachment(process);
      if (!attachment.shows(window)) continue;
      const Screen screen;
      const auto info = screen.info();
      if (!info) return std::nullopt;
      ConsoleBox box(window, process);
      box.start_ = info->dwCursorPosition;
      const SHORT width = info->dwSize.X;
      const auto prompt = screen.cells({0, box.start_.Y}, static_cast<DWORD>(box.start_.X));
      if (!prompt) return std::nullopt;
      box.prompt_ = *prompt;
      if (box.start_.Y > 0) {
        const auto above =
            screen.cells({0, static_cast<SHORT>(box.start_.Y - 1)}, static_cast<DWORD>(width));
        if (!above) return std::nullopt;
        box.above_ = *above;
      }
      return box;
    }
    return std::nullopt;
  });
}

std::optional<std::u16string> ConsoleBox::text(UINT timeoutMs) const {
  // A copy of what the question needs: a question given up on may outlive the box.
  return withinTime<std::u16string>(
      timeoutMs,
      [window = window_, process = process_, start_ = start_, prompt_ = prompt_,
       above_ = above_]() -> std::optional<std::u16string> {
        const ConsoleAttachment attachment(process);
        if (!attachment.shows(window)) return std::nullopt;
        const Screen screen;
        const auto info = screen.info();
        if (!info) return std::nullopt;
        const SHORT width = info->dwSize.X;
        const COORD cursor = info->dwCursorPosition;
        // Only a line that wrapped past the buffer's last row can have scrolled the buffer up;
        // its start is then on the nearest row above that shows what the start's row and the row
        // above it showed before the line.
        SHORT row = start_.Y;
        if (cursor.Y == info->dwSize.Y - 1) {
          const auto startsOn = [&](SHORT candidate) -> std::optional<bool> {
            const auto prompt = screen.cells({0, candidate}, static_cast<DWORD>(start_.X));
            if (!prompt) return std::nullopt;
            if (*prompt != prompt_) return false;
            if (start_.Y == 0) return true;
            const auto above =
                screen.cells({0, static_cast<SHORT>(candidate - 1)}, static_cast<DWORD>(width));
            if (!above) return std::nullopt;
            return *above == above_;
          };
          for (row = std::min(start_.Y, cursor.Y); row > 0; --row) {
            const auto found = startsOn(row);
            if (!found) return std::nullopt;
            if (*found) break;
          }
        }
        const long from = static_cast<long>(row) * width + start_.X;
        const long to = (static_cast<long>(cursor.Y) + 1) * width;
        if (to <= from) return std::u16string();
        auto cells = screen.cells({start_.X, row}, static_cast<DWORD>(to - from));
        if (!cells) return std::nullopt;
        return std::u16string(withoutTrailingBlanks(*cells));
      });
}
