#include "measurement.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "key_string.h"
#include "text_encoding.h"
#include "wine_route.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::uintmax_t sizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

std::string readFrom(const fs::path& path, std::uintmax_t offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(std::streamoff(offset));
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string fileName(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || c == '-') {
      name += c;
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

Bench::Bench(fs::path workDir, fs::path resultsDir, double arrivalTimeout,
             std::optional<Win32Sender> win32)
    : workDir_(std::move(workDir)),
      resultsDir_(std::move(resultsDir)),
      arrivalTimeout_(arrivalTimeout),
      win32_(std::move(win32)) {}

Measurement Bench::measure(const Receiver& receiver, const Line& line, const Sender& sender) {
  Measurement m;
  m.receiver = receiver.name;
  m.line = line.name;
  m.sender = sender.name;
  m.characters = line.text.size();
  if (sender.kind != SenderKind::Win32) m.remapped = distinctRemapped(line.text);
  m.ours = sender.kind != SenderKind::Xdotool;

  // Whatever the previous run left on its way must land before this run's offset is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::uintmax_t offset = sizeOf(receiver.output);

  // From the click: the chat window is brought forward, the line typed, then Enter.
  Clock::time_point start = Clock::now();
  if (sender.kind == SenderKind::Win32) {
    m.note = win32_->start(receiver.title, writeKeyString(fromCodePoints(line.text)) + u"{enter}");
    if (!m.note.empty()) return m;
    start = Clock::now();
    win32_->go();
  } else if (sender.kind == SenderKind::Ours) {
    DesktopServices& services = *sender.services;
    const Result activated = services.activateWindow(toUtf16(receiver.title));
    if (!activated) {
      m.note = "activateWindow failed: " + activated.failure().message;
      return m;
    }
    const Result typed = services.sendKeystrokes(writeKeyString(fromCodePoints(line.text)));
    const Result entered = typed ? services.sendKeystrokes(u"{enter}") : typed;
    if (!entered) m.note = "sendKeystrokes failed: " + entered.failure().message;
    if (const auto* route = dynamic_cast<WineRouteServices*>(&services);
        route && route->lastRoute() != WineRouteServices::Route::Wine)
      m.note += (m.note.empty() ? "" : "; ") + ("typed through X11: " + route->whyNotWine());
  } else {
    const fs::path lineFile = workDir_ / "line.txt";
    std::ofstream(lineFile, std::ios::binary) << utf8(line.text);
    const std::string activate = "xdotool search --name " +
                                 shellQuoted("^" + receiver.title + "$") +
                                 " windowactivate --sync >/dev/null 2>&1";
    if (std::system(activate.c_str()) != 0) {
      m.note = "xdotool could not activate the window";
      return m;
    }
    const std::string type = "xdotool type --delay " + std::to_string(sender.delayMs) + " --file " +
                             shellQuoted(lineFile.string()) + " && xdotool key Return";
    if (std::system(type.c_str()) != 0) m.note = "xdotool failed";
  }

  // The line is complete when Enter has arrived after it; a lost Enter ends the wait at the
  // timeout, and whatever did arrive is counted. After a failed send only keys already on their
  // way can still come.
  const Clock::time_point sent = Clock::now();
  // The slowest route (XTest into Wine) needs up to 30 ms a character on long lines.
  const double fullTimeout = std::max(arrivalTimeout_, 0.03 * double(line.text.size()));
  const double timeout = m.note.empty() ? fullTimeout : std::min(fullTimeout, 3.0);
  std::string arrived;
  std::optional<Clock::time_point> done;
  while (true) {
    arrived = readFrom(receiver.output, offset);
    if (arrived.find(receiver.endOfLine) != std::string::npos) {
      done = Clock::now();
      break;
    }
    if (std::chrono::duration<double>(Clock::now() - sent).count() > timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (const auto end = arrived.find(receiver.endOfLine); end != std::string::npos) {
    arrived.resize(end);
  }
  const std::u32string received = toCodePoints(toUtf16(arrived));
  m.wrong = countWrong(line.text, received);
  m.firstWrong = firstWrong(line.text, received);
  // What was sent and what arrived, side by side, to look into a wrong line afterwards.
  const std::string stem = fileName(m.receiver + "-" + m.line + "-" + m.sender);
  std::ofstream(resultsDir_ / (stem + ".sent.txt"), std::ios::binary) << utf8(line.text) << '\n';
  std::ofstream(resultsDir_ / (stem + ".received.txt"), std::ios::binary) << arrived << '\n';
  if (sender.kind == SenderKind::Win32) m.note = win32_->outcome();
  if (done) {
    m.seconds = std::chrono::duration<double>(*done - start).count();
  } else if (m.note.empty()) {
    m.note = "no Enter arrived within " + std::to_string(int(timeout)) + " s; " +
             std::to_string(received.size()) + " characters did";
  }
  return m;
}
