#include "win32_sender.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "text_encoding.h"

namespace fs = std::filesystem;

namespace {

// Makes one shell word. A quote inside the text closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string quoted(const fs::path& path) { return quoted(path.string()); }

// The first `count` lines the driver wrote, once they are all there.
std::optional<std::vector<std::string>> waitForLines(const fs::path& path, std::size_t count,
                                                     std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The file is opened and read from its start on each round. Only text ended by a line break
    // counts as a line, so a half-written one is left for a later round.
    std::ifstream file(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), {});
    std::vector<std::string> lines;
    for (std::size_t end; lines.size() < count && (end = text.find('\n')) != std::string::npos;) {
      lines.push_back(text.substr(0, end));
      text.erase(0, end + 1);
    }
    if (lines.size() == count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

}  // namespace

Win32Sender::Win32Sender(fs::path runInWine, fs::path driver, fs::path workDir)
    : runInWine_(std::move(runInWine)), driver_(std::move(driver)), workDir_(std::move(workDir)) {}

std::string Win32Sender::start(const std::string& title, std::u16string_view keys) {
  const fs::path keysFile = workDir_ / "win32-keys.txt";
  std::ofstream(keysFile, std::ios::binary) << toUtf8(keys);
  // Both must be gone before the driver starts: an old go file would release it at once, and old
  // output would be read as this run's answer. Removing a file that does not exist is no error.
  fs::remove(workDir_ / "win32-go");
  fs::remove(workDir_ / "win32-output.txt");
  // The first activation says that the driver runs; the click brings the window forward again,
  // as every other row's does.
  const std::string command = quoted(runInWine_) + " " + quoted(driver_) + " --activate " +
                              quoted(title) + " --wait-for " + quoted(workDir_ / "win32-go") +
                              " --activate " + quoted(title) + " --send-file " + quoted(keysFile) +
                              " >" + quoted(workDir_ / "win32-output.txt") + " 2>&1 &";
  // The trailing & makes the shell return at once, so this status does not tell how the driver
  // fares; that shows only in the output file.
  if (std::system(command.c_str()) != 0) return "the Win32 driver could not be started";
  // Starting a program under Wine on a loaded machine can take long.
  const auto activated = waitForLines(workDir_ / "win32-output.txt", 1, std::chrono::seconds(120));
  if (activated && (*activated)[0] == "ok") return "";
  go();  // lets the driver end
  return activated ? "activateWindow failed: " + (*activated)[0]
                   : "the Win32 driver did not activate the window within 120 s";
}

void Win32Sender::go() { std::ofstream(workDir_ / "win32-go"); }

std::string Win32Sender::outcome() {
  const auto lines = waitForLines(workDir_ / "win32-output.txt", 3, std::chrono::seconds(60));
  if (!lines) return "the Win32 driver did not report its send";
  if ((*lines)[1] != "ok") return "activateWindow failed: " + (*lines)[1];
  return (*lines)[2] == "ok" ? "" : "sendKeystrokes failed: " + (*lines)[2];
}
