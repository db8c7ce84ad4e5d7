#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "frm_main_texts.h"
#include "version.h"
#include "virtual_desktop.h"

namespace {

struct Ended {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  std::string out;
  std::string err;
};

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program as a user runs it from a terminal: with no desktop at all (no display of any kind,
// no session bus), or with the environment given, as "NAME=value" words for env, and started by
// the launcher given (a command line that ends where the program's begins).
Ended runWithoutDisplay(const std::vector<std::string>& arguments,
                        const std::string& environment = "", const std::string& launcher = "") {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zornivex-command-line-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS "
      "-u XDG_RUNTIME_DIR " +
      environment + " " + launcher + " '" ZORNIVEX_PROGRAM "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " </dev/null >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  Ended ended{WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentsOf(dir / "out"),
              contentsOf(dir / "err")};
  std::filesystem::remove_all(dir);
  return ended;
}

std::string unusedDisplay() {
  for (int number = 4343;; ++number) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
      return ":" + std::to_string(number);
    }
  }
}

struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string out;  // exactly, or for the help only its first line
  std::string err;  // exactly
};

TEST(CommandLineTest, AnswersAndRefusalsNeedNoDisplay) {
  using namespace command_line_words;
  const std::string version = std::string("ZORNIVEX ") + kProductVersion + "\n";
  ASSERT_TRUE(std::regex_match(version, std::regex("ZORNIVEX [0-9]+\\.[0-9][0-9]\n"))) << version;
  const std::string usage = "Usage: zornivex [OPTION]...\n";
  const Case cases[] = {
      // what is asked for, on standard output
      {{"--version"}, 0, version, ""},
      {{"-version"}, 0, version, ""},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version", "--help"}, 0, usage, ""},
      // Qt's standard options are no reason to refuse
      {{"-style", "fusion", "-reverse", "--version"}, 0, version, ""},
      {{"-display", ":1", "--version"}, 0, version, ""},
      // refused, on standard error only, whatever else was asked for
      {{"--no-such-option"}, 2, "", refused(unknownOption("--no-such-option"))},
      {{"--version", "-x"}, 2, "", refused(unknownOption("-x"))},
      {{"--help="}, 2, "", refused(unknownOption("--help="))},
      {{"-display"}, 2, "", refused(optionNeedsValue("-display"))},
      {{"--style"}, 2, "", refused(optionNeedsValue("--style"))},
      {{"chat.txt"}, 2, "", refused(unexpectedArgument("chat.txt"))},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    const Ended ended = runWithoutDisplay(c.arguments);
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_EQ(ended.out.substr(0, c.out == usage ? usage.size() : std::string::npos), c.out);
    EXPECT_EQ(ended.err, c.err);
  }
}

TEST(CommandLineTest, HelpNamesEveryOptionItTakesAndHowToTurnOnTheLog) {
  const Ended ended = runWithoutDisplay({"--help"});
  for (const char* option : {"--help", "--version", "-display NAME", "-platform NAME",
                             "QT_LOGGING_RULES=\"zornivex.*=true\"", "zornivex.window",
                             "zornivex.delivery", "zornivex.wine"}) {
    EXPECT_NE(ended.out.find(option), std::string::npos) << option << " in:\n" << ended.out;
  }
}

// -display is the display for the typing too, so it must reach DISPLAY, not Qt alone.
TEST(CommandLineTest, DisplayOptionIsTheDisplayTheProgramUses) {
  const std::string display = unusedDisplay();
  const Ended ended = runWithoutDisplay({"-display", display});
  EXPECT_EQ(ended.status, 1) << ended.err;
  EXPECT_NE(ended.err.find("zornivex: " +
                           start_up_words::displayUnreachable(start_up_words::x11Display(display))),
            std::string::npos)
      << ended.err;
}

// A Wayland session whose X display (XWayland) is off, or not passed on to the program: the
// Wayland display is there, the X display the chat can be reached on is not.
TEST(CommandLineTest, AWaylandSessionWithoutItsXDisplaySaysThatXWaylandIsMissing) {
  VirtualDesktop session({.session = VirtualDesktop::Session::Mutter});
  std::string environment;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"WAYLAND_DISPLAY", session.waylandDisplay()},
           {"XDG_RUNTIME_DIR", (session.tempDir() / "runtime").string()}}) {
    environment += "'" + name + "=" + value + "' ";
  }
  const Ended ended = runWithoutDisplay({}, environment);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err,
            "zornivex: " + start_up_words::waylandWithoutX(session.waylandDisplay()) + "\n");
}

// ---- a start-up failure, shown on the desktop too ----

// On a private session bus, with the stand-in notification service that records each Notify
// call into the file (or, without one, on the bus alone).
std::string onPrivateBus(const std::filesystem::path& record, const std::string& serviceOptions) {
  return "dbus-run-session -- '" FAKE_NOTIFICATION_SERVICE "' '" + record.string() + "' " +
         serviceOptions + " --";
}
const std::string kBusAlone = "dbus-run-session --";

// The program's own words on standard error, from their first line on: before them come Qt's
// lines with their times, and the private bus's own.
std::string ownWords(const std::string& err) {
  const std::size_t at = err.starts_with("zornivex: ") ? 0 : err.find("\nzornivex: ");
  return at == std::string::npos ? "" : err.substr(at == 0 ? 0 : at + 1);
}

// The notification the desktop shows, as the stand-in records it: the explanation standard error
// gives after "zornivex: ", as a sentence of its own.
std::string notificationOf(std::string explanation) {
  explanation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(explanation[0])));
  return std::string("app: ") + kProductName +
         "\nreplaces: 0\nicon: io.github.zornivex.Zornivex\nsummary: " + kStartUpFailureSummary +
         "\nbody: " + explanation +
         "\nactions: \ndesktop-entry: io.github.zornivex.Zornivex\ntimeout: -1\n";
}

TEST(StartUpNotificationTest, AProgramThatCannotStartSaysWhyOnTheDesktopToo) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string environment;
  };
  const Case cases[] = {
      {"a Wayland session without its X display", {}, "WAYLAND_DISPLAY=wayland-zornivex"},
      {"an X display that cannot be reached", {"-display", unusedDisplay()}, ""},
      {"no display at all", {}, ""},
  };
  const std::filesystem::path record = std::filesystem::temp_directory_path() /
                                       ("zornivex-notifications-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record);
    const Ended alone = runWithoutDisplay(c.arguments, c.environment);
    ASSERT_EQ(alone.status, 1) << alone.err;
    const std::string own = ownWords(alone.err);
    ASSERT_TRUE(own.ends_with("\n")) << alone.err;
    const std::string explanation = own.substr(10, own.size() - 11);

    const Ended notified = runWithoutDisplay(c.arguments, c.environment, onPrivateBus(record, ""));
    EXPECT_EQ(notified.status, 1);
    EXPECT_EQ(ownWords(notified.err), own) << "standard error says it as before";
    EXPECT_EQ(contentsOf(record), notificationOf(explanation));
  }
  std::filesystem::remove(record);
}

// Where no service answers, standard error alone has it: a bus without the service, and a service
// that takes the call and never answers it.
TEST(StartUpNotificationTest, WithoutANotificationServiceThatAnswersStandardErrorAloneSaysWhy) {
  const std::vector<std::string> arguments = {"-display", unusedDisplay()};
  const Ended alone = runWithoutDisplay(arguments);
  ASSERT_EQ(alone.status, 1);
  ASSERT_NE(ownWords(alone.err), "") << alone.err;

  const Ended noService = runWithoutDisplay(arguments, "", kBusAlone);
  EXPECT_EQ(noService.status, 1);
  EXPECT_EQ(ownWords(noService.err), ownWords(alone.err));

  const std::filesystem::path record =
      std::filesystem::temp_directory_path() / ("zornivex-hung-" + std::to_string(::getpid()));
  const Ended hung = runWithoutDisplay(arguments, "", onPrivateBus(record, "--no-answer"));
  EXPECT_EQ(hung.status, 1);
  EXPECT_EQ(ownWords(hung.err), ownWords(alone.err));
  EXPECT_NE(contentsOf(record), "") << "the program did not ask the service";
  std::filesystem::remove(record);
}

}  // namespace
