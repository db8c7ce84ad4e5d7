#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge_protocol.h"
#include "key_string.h"
#include "messages.h"
#include "text_encoding.h"
#include "typed_text_check.h"
#include "win32_delivery.h"

// The helper of the Linux program for a chat window under Wine: it runs in that window's own Wine
// prefix, where SendInput reaches the window, reads requests on its standard input and answers on
// its standard output. It ends when its input closes: the program ended, or was killed.

namespace {

// Wine keeps each top-level window's X11 window id under this window property.
constexpr wchar_t kX11WindowProperty[] = L"__wine_x11_whole_window";

// Requests as they arrive; a stop takes effect at once, on the send under way too.
class Requests {
 public:
  void readAll(HANDLE input) {
    bridge::Decoder decoder;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      decoder.feed(std::string_view(buffer, got));
      while (auto message = decoder.next()) {
        if (const auto request = bridge::parseRequest(*message);
            request && std::holds_alternative<bridge::StopRequest>(*request)) {
          requestStop();
        } else {
          std::lock_guard lock(mutex_);
          queue_.push_back(std::move(*message));
          arrived_.notify_all();
        }
      }
      if (decoder.broken()) break;
    }
    requestStop();
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
  }

  // The next request, or none once the input is closed.
  std::optional<bridge::Message> next() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (closed_) return std::nullopt;
    bridge::Message out = std::move(queue_.front());
    queue_.pop_front();
    return out;
  }

  // The services of the send under way, which a stop reaches.
  void typingWith(DesktopServices* services) {
    std::lock_guard lock(mutex_);
    services_ = services;
    if (services_ && stopped_) services_->requestStop();
  }

 private:
  void requestStop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (services_) services_->requestStop();
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<bridge::Message> queue_;
  bool closed_ = false;
  bool stopped_ = false;
  DesktopServices* services_ = nullptr;
};

std::mutex writing;

void write(const bridge::Reply& reply) {
  const std::string bytes = bridge::encode(bridge::toMessage(reply));
  std::lock_guard lock(writing);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

// While a send is under way, a word every second: a slow box may take long to take the keys in
// before it can be checked, and the program must tell that from a helper that hangs.
class Heartbeat {
 public:
  Heartbeat()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          while (!done_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; }))
            write(bridge::Working{});
        }) {}
  ~Heartbeat() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

struct Search {
  std::uintptr_t x11Window;
  HWND found = nullptr;
};

BOOL CALLBACK matchX11Window(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  if (reinterpret_cast<std::uintptr_t>(GetPropW(window, kX11WindowProperty)) != search->x11Window)
    return TRUE;
  search->found = window;
  return FALSE;
}

// The top-level window of this prefix that Wine shows as that X11 window.
HWND windowOfX11Window(std::uint64_t x11Window) {
  Search search{static_cast<std::uintptr_t>(x11Window)};
  if (x11Window != 0) EnumWindows(matchX11Window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The line arrives as text: this is the helper's one reading of its notation.
bridge::Reply type(const bridge::TypeRequest& request, Requests& requests,
                   const std::shared_ptr<TypingCheck>& check) {
  // Text that is not UTF-8 came from no sender of ours: typing a guess at it (U+FFFD) would put
  // what nobody wrote into the chat.
  std::size_t badByte = 0;
  const std::optional<std::u16string> decoded = toUtf16Exactly(request.keys, badByte);
  if (!decoded) return Failure{FailureKind::MalformedKeys, messages::damagedLine(badByte), 0};
  KeyActions read = readKeyString(*decoded);
  if (!read.ok())
    return Failure{FailureKind::MalformedKeys, messages::malformedKeys(read.error->message), 0};
  const HWND window = windowOfX11Window(request.window);
  if (!window)
    return Failure{FailureKind::WindowNotFound,
                   "the chat window is not one of this Wine prefix's windows", 0};

  const std::unique_ptr<Win32DesktopServices> services = makeWin32DesktopServices();
  services->setTypingCheck(check);
  services->setProgressListener([](std::size_t typed, std::size_t total) {
    write(bridge::Progress{typed, total});
  });
  requests.typingWith(services.get());
  const NativeWindow native = reinterpret_cast<NativeWindow>(window);
  // The X11 side brought the window forward, which makes it Wine's foreground window too; where
  // Wine has not followed yet, it is asked to.
  if (GetForegroundWindow() != window)
    if (Result activated = services->activateWindow(native); !activated) {
      requests.typingWith(nullptr);
      return activated.failure();
    }
  const std::size_t total = read.actions.size();
  write(bridge::Typing{total});
  const Result typed = services->typeLine(native, {std::move(read.actions), request.thenEnter});
  requests.typingWith(nullptr);
  if (!typed) return typed.failure();
  return bridge::Done{total};
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Requests requests;
  // One check for every send: it knows whether the keys of the last one may still be arriving.
  const std::shared_ptr<TypingCheck> check = makeTypedTextCheck();
  std::thread reader([&] { requests.readAll(GetStdHandle(STD_INPUT_HANDLE)); });
  write(bridge::Ready{bridge::kProtocolVersion});
  while (const auto message = requests.next()) {
    const auto request = bridge::parseRequest(*message);
    const auto* typeRequest = request ? std::get_if<bridge::TypeRequest>(&*request) : nullptr;
    if (!typeRequest) {
      write(Failure{FailureKind::KeyboardFailure, "unknown request " + message->verb, 0});
      continue;
    }
    bridge::Reply answer;
    {
      Heartbeat heartbeat;
      answer = type(*typeRequest, requests, check);
    }
    write(answer);
  }
  // The reader has seen the input close; nothing is left to do.
  reader.join();
  return 0;
}
