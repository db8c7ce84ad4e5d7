/*
 * Runs the real program on a virtual desktop, sends its standard error to a file and compares the
 * cleaned lines of that file with the exact lines expected. One test turns on the program's own
 * log categories and follows a send that goes through X11; the other sets no rules and expects a
 * line for a failed send alone. Both drive the window first and read the log only once the chat
 * has received its text, since that shows the send took place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "glyph_table.h"
#include "log.h"
#include "messages.h"
#include "program_driver.h"
#include "receivers.h"
#include "text_encoding.h"
#include "virtual_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's log on standard error, as a desktop's journal keeps it: its own lines, each
// after its local time, with what changes from run to run (times, versions, the X server) masked.
// A line of its own without the time is marked, so that it shows in the comparison.
std::vector<std::string> logLines(const fs::path& file) {
  // The whole line must match, and group 1 drops the time: "2026-01-02T03:04:05.678
  // zornivex.window: x" gives "zornivex.window: x".
  static const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (zornivex\..*)$)");
  std::istringstream in(readFile(file));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    std::smatch parts;
    if (std::regex_match(line, parts, stamped)) {
      // The match holds iterators into `line`, so `parts` must not be used after this assignment.
      line = parts[1];
    } else if (line.find("zornivex.") != std::string::npos) {
      line = "(no time) " + line;
    } else {
      continue;  // Qt's and Xlib's own words
    }
    // Only figures with two decimals are masked: "in 0.42 s" becomes "in T s", while "XTEST 2.2"
    // stays and is compared as it is.
    line = std::regex_replace(line, std::regex(R"(\d+\.\d\d s\b)"), "T s");
    line = std::regex_replace(line, std::regex(R"(Qt \d+\.\d+\.\d+)"), "Qt V");
    line = std::regex_replace(line, std::regex(R"(\(The X\.Org Foundation \d+\))"), "(X.Org)");
    out.push_back(line);
  }
  return out;
}

// Counts code points after each typed character is replaced by its glyph, so the number can differ
// from the length of `typed`. The lookup result is dereferenced unchecked: pass only characters
// that the table has.
std::string charactersOf(const std::u16string& typed) {
  KeyString composed;
  for (const char16_t c : typed) composed += *GlyphTable::lookup(std::u16string_view(&c, 1));
  return std::to_string(toCodePoints(composed).size()) + " characters";
}

class LogTest : public ::testing::Test {
 protected:
  // The program with its standard error into a file of the test.
  ProgramDriver programLoggingTo(const std::string& program, const fs::path& log,
                                 const std::string& rules) {
    // The shell gets the program as $0 and the log as $1, so their paths need no escaping inside
    // the script. With exec the program takes over the shell's process, so signals and waits on
    // that process reach the program itself.
    return ProgramDriver(
        desktop, {"sh", "-c", "exec \"$0\" 2>\"$1\"", program, log.string()},
        {{"QT_QPA_PLATFORM", "xcb"}, {"LC_ALL", "C.UTF-8"}, {"QT_LOGGING_RULES", rules}}, 20s);
  }

  VirtualDesktop desktop{VirtualDesktop::Options{.windowManager = true}};
};

TEST_F(LogTest, ASendThatFallsBackToX11SaysWhichWayItWentAndWhyNotThroughWine) {
  // Installed without its Windows helper (built without MinGW-w64, or the helper removed).
  const fs::path bin = desktop.tempDir() / "bin";
  fs::create_directory(bin);
  // Running a copy from the temporary directory makes ../lib/zornivex resolve there, where the
  // test puts no helper.
  fs::copy_file(ZORNIVEX_PROGRAM, bin / "zornivex");
  const fs::path log = desktop.tempDir() / "zornivex.log";
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  ProgramDriver program = programLoggingTo((bin / "zornivex").string(), log, "zornivex.*=true");
  const VirtualDesktop::WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  program.typeIntoText1(window, "ab");
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(u"ab") + lineEnd(ReceiverKind::Xterm);
  ASSERT_EQ(chat.waitForOutput(line.size()), line);

  const std::string noHelper = "no Windows helper can be used (" +
                               (bin / "../lib/zornivex/zornivex-wine-bridge.exe").string() +
                               " does not exist)";
  std::vector<std::string> lines;
  // The text can reach the chat before the last log line is written, so the file is read again
  // until it yields five lines, the number expected below. On a timeout the comparison shows what
  // is missing.
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       lines.size() < 5 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    lines = logLines(log);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "zornivex.window: ZORNIVEX 1.00 started, Qt V, window system xcb",
                       "zornivex.wine: the Wine route is off: " + noHelper +
                           "; Wine windows are typed into through X11",
                       "zornivex.delivery: the X11 route is ready: display \"" + desktop.display() +
                           "\" (X.Org), XTEST 2.2, XKB 1.0",
                       "zornivex.delivery: at start-up the chat window was brought forward",
                       "zornivex.delivery: sent a line of " + charactersOf(u"ab") +
                           " through X11, not the Wine helper: " + noHelper + " in T s",
                   }));
}

TEST_F(LogTest, ByDefaultOnlyFailuresAreLogged) {
  const fs::path log = desktop.tempDir() / "zornivex.log";
  ProgramDriver program = programLoggingTo(ZORNIVEX_PROGRAM, log, "");
  const VirtualDesktop::WindowId window = program.startAndDismissNotice();
  ASSERT_NE(window, 0u);

  // No chat window: the click fails.
  program.typeIntoText1(window, "ab");
  program.clickAt(window, kCmdButton);
  const VirtualDesktop::WindowId message = program.waitForMessage();
  ASSERT_NE(message, 0u);
  // The message has to be closed, and the main window found again, before the second click.
  program.dismiss(message);
  // Then one that goes through.
  const Receiver chat = startReceiver(desktop, ReceiverKind::Xterm, "VPlaces");
  ASSERT_NE(chat.window, 0u);
  ASSERT_NE(desktop.waitForWindow(kMainWindowTitle), 0u);
  // Nothing is typed again: the "ab" from the failed send is still in the field and goes out now.
  program.clickAt(window, kCmdButton);
  const std::string line = receivedFor(u"ab") + lineEnd(ReceiverKind::Xterm);
  ASSERT_EQ(chat.waitForOutput(line.size()), line);

  // The one expected line belongs to the first click; a start-up line or one for the successful
  // send would make the lists differ.
  EXPECT_EQ(
      logLines(log),
      (std::vector<std::string>{"zornivex.delivery: the send of a line of " + charactersOf(u"ab") +
                                " failed after T s: " +
                                logging::oneLine(messages::chatWindowNotFound("VPlaces", false))}));
}

}  // namespace
