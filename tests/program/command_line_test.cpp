#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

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

// The program as a user runs it from a terminal: with no desktop at all (no display of any kind),
// or with the environment given, as "NAME=value" words for env.
Ended runWithoutDisplay(const std::vector<std::string>& arguments,
                        const std::string& environment = "") {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zornivex-command-line-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + environment +
                        " '" ZORNIVEX_PROGRAM "'";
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

const std::string kRefusalEnd = "\nTry \"zornivex --help\" to see the options.\n";

struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string out;  // exactly, or for the help only its first line
  std::string err;  // exactly
};

TEST(CommandLineTest, AnswersAndRefusalsNeedNoDisplay) {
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
      {{"--no-such-option"}, 2, "", "zornivex: unknown option \"--no-such-option\"" + kRefusalEnd},
      {{"--version", "-x"}, 2, "", "zornivex: unknown option \"-x\"" + kRefusalEnd},
      {{"--help="}, 2, "", "zornivex: unknown option \"--help=\"" + kRefusalEnd},
      {{"-display"}, 2, "", "zornivex: the option \"-display\" needs a value" + kRefusalEnd},
      {{"--style"}, 2, "", "zornivex: the option \"--style\" needs a value" + kRefusalEnd},
      {{"chat.txt"},
       2,
       "",
       "zornivex: zornivex takes no file or other argument, but was given \"chat.txt\"" +
           kRefusalEnd},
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
  EXPECT_NE(ended.err.find("zornivex: the X11 display \"" + display +
                           "\" (DISPLAY) cannot be reached, so the window cannot open."),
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
            "zornivex: this Wayland session has no X display for zornivex: WAYLAND_DISPLAY is set "
            "(\"" +
                session.waylandDisplay() +
                "\"), DISPLAY is not.\nThe chat program runs under Wine as an X11 window, which "
                "zornivex reaches through XWayland. Turn XWayland on in your desktop's settings "
                "(GNOME and KDE Plasma start it by themselves), then start zornivex from that "
                "session, or set DISPLAY to its X display (for example DISPLAY=:0 zornivex).\n");
}

}  // namespace
