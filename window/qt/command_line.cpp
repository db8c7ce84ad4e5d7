/*
 * Sorts the arguments in one pass: the program's own options are noted or put into the
 * environment, Qt's are moved to the front of argv, and anything else ends the pass with a
 * refusal. Help and version are answered only after the whole line has been accepted.
 */
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frm_main_texts.h"
#include "version.h"

namespace {

// Qt's documented options for every application, each with a value, and those without one.
constexpr std::string_view kQtOptionsWithValue[] = {
    "-geometry",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet"};
constexpr std::string_view kQtOptionsAlone[] = {"-reverse", "-widgetcount"};

template <std::size_t N>
bool isOneOf(std::string_view option, const std::string_view (&options)[N]) {
  for (const std::string_view known : options) {
    if (option == known) return true;
  }
  return false;
}

int refuse(const std::string& why) {
  std::fputs(command_line_words::refused(why).c_str(), stderr);
  return 2;
}

}  // namespace

std::optional<int> readCommandLine(int& argc, char** argv) {
  bool help = false;
  bool version = false;
  // The next free place in argv, after the program's name. It never passes i, so the array can be
  // compacted in place: "zornivex -display :1 -style fusion" ends as "zornivex -style fusion",
  // with kept at 3.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Qt takes its options with one dash or two; so do we.
    const std::string_view option = argument.starts_with("--") ? argument.substr(1) : argument;
    // The short form is compared with the argument as typed, so "--h" is refused.
    if (option == "-help" || argument == "-h") {
      help = true;
    } else if (option == "-version") {
      version = true;
    } else if (option == "-display" || option == "-platform" ||
               isOneOf(option, kQtOptionsWithValue)) {
      if (i + 1 == argc) return refuse(command_line_words::optionNeedsValue(std::string(argument)));
      // Whatever follows is taken as the value, even if it starts with a dash.
      const char* value = argv[++i];
      if (option == "-display") {
        setenv("DISPLAY", value, 1);
      } else if (option == "-platform") {
        setenv("QT_QPA_PLATFORM", value, 1);
      } else {
        // i already stands on the value, so the option is one place back.
        argv[kept++] = argv[i - 1];
        argv[kept++] = argv[i];
      }
    } else if (isOneOf(option, kQtOptionsAlone)) {
      argv[kept++] = argv[i];
    } else if (argument.starts_with("-")) {
      return refuse(command_line_words::unknownOption(std::string(argument)));
    } else {
      return refuse(command_line_words::unexpectedArgument(std::string(argument)));
    }
  }
  // Help wins when both were asked for.
  if (help) {
    std::fputs(kCommandLineUsage, stdout);
    return 0;
  }
  if (version) {
    std::printf("ZORNIVEX %s\n", kProductVersion);
    return 0;
  }
  // Keeps argv ending in a null pointer at its new argc.
  argv[kept] = nullptr;
  argc = kept;
  return std::nullopt;
}
