#include "windows_program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "frm_main_design.h"
#include "text_encoding.h"

namespace fs = std::filesystem;

namespace {

// The titles of the program's windows; the README and the program's own tests name them so.
const std::string kMainWindowTitle = "\"ZOR\" NIVEX";
const std::string kMessageTitle = "ZORNIVEX";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string quoted(const fs::path& path) { return quoted(path.string()); }

// The first line a command prints; empty when it fails.
std::string firstLineOf(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[256] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  const int status = pclose(pipe);
  std::string line = read && status == 0 ? buffer : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string windowTitled(const std::string& title) {
  return firstLineOf("xdotool search --onlyvisible --name " + quoted("^" + title + "$") +
                     " 2>/dev/null");
}

// The middle of a control of the window's design, in its client area.
struct Point {
  int x, y;
};
Point middleOf(frmMainControl control) {
  for (const ControlDesign& design : kControlDesign)
    if (design.control == control)
      return {design.left + design.width / 2, design.top + design.height / 2};
  return {0, 0};
}

}  // namespace

WindowsProgram::WindowsProgram(fs::path runInWine, fs::path windowText, fs::path log,
                               fs::path workDir)
    : runInWine_(std::move(runInWine)),
      windowText_(std::move(windowText)),
      log_(std::move(log)),
      workDir_(std::move(workDir)) {}

std::string WindowsProgram::prepare(std::u16string_view composedLine) {
  if (window_.empty()) window_ = windowTitled(kMainWindowTitle);
  if (window_.empty()) return "the window of ZORNIVEX for Windows is not open";
  const fs::path lineFile = workDir_ / "composed-line.txt";
  std::ofstream(lineFile, std::ios::binary) << toUtf8(composedLine);
  std::error_code error;
  logOffset_ = fs::file_size(log_, error);
  if (error) logOffset_ = 0;
  const Point text3 = middleOf(frmMainControl::Text3);
  const std::string set = "env LC_ALL=C.UTF-8 " + quoted(runInWine_) + " " + quoted(windowText_) +
                          " --set " + quoted(kMainWindowTitle) + " " + std::to_string(text3.x) +
                          " " + std::to_string(text3.y) + " " + quoted(lineFile) + " >/dev/null";
  if (std::system(set.c_str()) != 0) return "the composed line could not be put into its box";
  // Brought forward, and the pointer on Send there. A chat window in front of it was seen to stay
  // in front and take the click (tools/bench keeps the program's window clear of the receivers),
  // so the window under the pointer must be ours: its window manager's frame.
  if (frame_.empty())
    frame_ = firstLineOf("xwininfo -children -id " + window_ +
                         " | sed -n 's/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  const Point send = middleOf(frmMainControl::cmdButton);
  const std::string raise = "xdotool windowactivate --sync " + window_ + " mousemove --window " +
                            window_ + " " + std::to_string(send.x) + " " + std::to_string(send.y) +
                            " >/dev/null 2>&1; xdotool getmouselocation --shell | grep WINDOW=";
  const std::string frame = frame_.empty() ? "" : std::to_string(std::stoul(frame_, nullptr, 16));
  for (int tries = 0; tries < 50; ++tries) {
    const std::string under = firstLineOf(raise);
    if (under == "WINDOW=" + window_ || under == "WINDOW=" + frame) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "another window stays in front of Send in the window of ZORNIVEX for Windows";
}

bool WindowsProgram::click() { return std::system("xdotool click 1 >/dev/null 2>&1") == 0; }

// The program's log line for the send since `offset`; empty while it has written none.
std::string WindowsProgram::loggedSince(std::uintmax_t offset) const {
  std::ifstream log(log_, std::ios::binary);
  log.seekg(std::streamoff(offset));
  std::string logged;
  for (std::string line; std::getline(log, line);) {
    const auto at = line.find("zornivex.delivery: ");
    const bool send = line.find("sent a line") != std::string::npos ||
                      line.find("the send of a line") != std::string::npos;
    if (at == std::string::npos || !send || line.find("OutputDebugString") == std::string::npos)
      continue;
    // Wine's seh channel quotes the text, its line break written as "\n".
    logged = line.substr(at);
    if (const auto end = logged.rfind("\\n\""); end != std::string::npos) logged.resize(end);
  }
  return logged;
}

WindowsProgram::Outcome WindowsProgram::outcome() {
  // The program writes its line when its send has ended, which may be a moment after the chat
  // has the Enter.
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((outcome.logged = loggedSince(logOffset_)).empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After a failed send its message opens; it is closed here, so that the next send finds the
  // window as before.
  std::string box = windowTitled(kMessageTitle);
  for (const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       box.empty() && !saysSent(outcome.logged) && std::chrono::steady_clock::now() < shown;
       box = windowTitled(kMessageTitle))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (box.empty()) return outcome;
  const std::string close = "xdotool windowactivate --sync " + box + " key Return >/dev/null 2>&1";
  outcome.message =
      "ZORNIVEX for Windows showed a message" +
      std::string(std::system(close.c_str()) == 0 ? "" : ", which could not be closed");
  return outcome;
}
