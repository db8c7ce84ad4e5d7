#include "measurement.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "key_string.h"
#include "text_encoding.h"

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

// The keys the X server holds down now, as "keycode 36, keycode 50"; empty when none is. A key
// left down without its release (by a tool that ended between the two) repeats into whatever
// window has the focus, so every receiver gets Enters that no sender pressed.
std::string keysHeldDown() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  char keys[32];
  XQueryKeymap(display, keys);
  XCloseDisplay(display);
  std::string held;
  for (int code = 0; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8)))
      held += (held.empty() ? "keycode " : ", keycode ") + std::to_string(code);
  return held;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

Measurement medianOf(std::vector<Measurement> runs) {
  std::vector<std::optional<double>> rounds;
  for (const Measurement& run : runs) rounds.push_back(run.seconds);
  std::ranges::sort(runs, [](const Measurement& a, const Measurement& b) {
    return a.seconds.value_or(1e9) < b.seconds.value_or(1e9);
  });
  Measurement median = runs[runs.size() / 2];
  const auto worst = std::ranges::max_element(runs, [](const Measurement& a, const Measurement& b) {
    return std::pair(!a.seconds, a.wrong) < std::pair(!b.seconds, b.wrong);
  });
  median.wrong = worst->wrong;
  median.firstWrong = worst->firstWrong;
  // A send that went another way than the row measures fails the row, whichever send it was.
  for (const Measurement& run : runs) {
    if (!run.route.starts_with(run.expectedRoute)) median.route = run.route;
    if (run.programSaid && !saysSent(*run.programSaid)) median.programSaid = run.programSaid;
  }
  const auto complete =
      std::ranges::count_if(runs, [](const Measurement& m) { return m.seconds.has_value(); });
  if (complete < std::ssize(runs)) {
    median.seconds.reset();  // a send that did not arrive has no time to take the median of
    median.note = std::to_string(std::ssize(runs) - complete) + " of " +
                  std::to_string(runs.size()) + " sends incomplete: " + worst->note;
    median.rounds = std::move(rounds);
    return median;
  }
  char spread[64];
  std::snprintf(spread, sizeof spread, "%zu sends, %.3f-%.3f s", runs.size(), *runs.front().seconds,
                *runs.back().seconds);
  median.note = spread + (median.note.empty() ? "" : "; " + median.note);
  median.rounds = std::move(rounds);
  return median;
}

Bench::Bench(fs::path workDir, fs::path resultsDir, double arrivalTimeout,
             std::optional<WindowsProgram> windowsProgram)
    : workDir_(std::move(workDir)),
      resultsDir_(std::move(resultsDir)),
      arrivalTimeout_(arrivalTimeout),
      windowsProgram_(std::move(windowsProgram)) {}

Measurement Bench::measure(const Receiver& receiver, const Line& line, const Sender& sender) {
  Measurement m;
  m.receiver = receiver.name;
  m.line = line.name;
  m.sender = sender.name;
  m.characters = line.text.size();
  // Only the keyboard routes put characters on keys.
  if (sender.kind == SenderKind::Ours || sender.kind == SenderKind::Xdotool)
    m.remapped = distinctRemapped(line.text);
  m.ours = sender.kind == SenderKind::Ours || sender.kind == SenderKind::WindowsProgram;
  m.expectedRoute = sender.route;

  // Whatever the previous run left on its way must land before this run's offset is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (const std::string held = keysHeldDown(); !held.empty()) {
    m.note = "not measured: " + held +
             " held down on the X server, whose repeats reach the receiver as keys nobody sent";
    return m;
  }
  const std::uintmax_t offset = sizeOf(receiver.output);

  // What each sender needs before the click: its line in a file, or in the Windows program's box.
  const fs::path lineFile = workDir_ / "line.txt";
  std::ofstream(lineFile, std::ios::binary) << utf8(line.text);
  if (sender.kind == SenderKind::WindowsProgram) {
    m.note = windowsProgram_->prepare(writeKeyString(fromCodePoints(line.text)));
    if (!m.note.empty()) return m;
  }

  // Every row is timed from the click: the chat window is brought forward, the line typed, then
  // Enter.
  const Clock::time_point start = Clock::now();
  const Sent sent = send(receiver, lineFile, line, sender);
  m.note = sent.note;
  m.route = sent.route;
  if (!sent.activated) return m;

  // The line is complete when Enter has arrived after it; a lost Enter ends the wait at the
  // timeout, and whatever did arrive is counted. After a failed send only keys already on their
  // way can still come.
  const Clock::time_point typed = Clock::now();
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
    if (std::chrono::duration<double>(Clock::now() - typed).count() > timeout) break;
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
  if (sender.kind == SenderKind::WindowsProgram) {
    const WindowsProgram::Outcome outcome = windowsProgram_->outcome();
    m.programSaid = outcome.logged;
    m.note = outcome.message;
  }
  // A send of ours that said it failed measured nothing, whatever arrived; one that said it sent
  // the line must have delivered it exactly. Either way the row tells what the route said.
  if (sender.kind == SenderKind::Ours && done) {
    if (!sent.note.empty()) {
      m.note = sent.note + " (yet an Enter arrived, which the route did not press)";
      done.reset();
    } else if (m.wrong > 0) {
      m.note = "the route reported the line sent";
    }
  }
  if (done) {
    m.seconds = std::chrono::duration<double>(*done - start).count();
  } else if (m.note.empty()) {
    m.note = "no Enter arrived within " + std::to_string(int(timeout)) + " s; " +
             std::to_string(received.size()) + " characters did";
  }
  return m;
}

Bench::Sent Bench::send(const Receiver& receiver, const fs::path& lineFile, const Line& line,
                        const Sender& sender) {
  if (sender.kind == SenderKind::WindowsProgram) {
    // The program brings the chat window forward and types; a message would say what failed.
    return {windowsProgram_->click(), ""};
  }
  if (sender.kind == SenderKind::Xdotool) {
    const std::string activate = "xdotool search --name " +
                                 shellQuoted("^" + receiver.title + "$") +
                                 " windowactivate --sync >/dev/null 2>&1";
    if (std::system(activate.c_str()) != 0) return {false, "xdotool could not activate the window"};
    const std::string type = "xdotool type --delay " + std::to_string(sender.delayMs) + " --file " +
                             shellQuoted(lineFile.string()) + " && xdotool key Return";
    return {true, std::system(type.c_str()) == 0 ? "" : "xdotool failed"};
  }
  DesktopServices& services = *sender.services;
  const Result activated = services.activateWindow(toUtf16(receiver.title));
  if (!activated) return {false, "activateWindow failed: " + activated.failure().message};
  if (sender.kind == SenderKind::Yardstick) {
    // The receiver reads the request at once and fills its box by itself.
    std::ofstream requests(receiver.fillRequests, std::ios::binary);
    requests << lineFile.string() << '\n' << std::flush;
    return {true, requests ? "" : "the request to fill the box could not be written", ""};
  }
  // As the send action does: the line and its Enter in one request.
  const Result entered =
      services.typeLine({readKeyString(writeKeyString(fromCodePoints(line.text))).actions, true});
  // The same words as the log's "sent a line of N characters through ...".
  return {true, entered ? "" : "typeLine failed: " + entered.failure().message,
          services.routeTaken()};
}
